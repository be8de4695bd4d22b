// A module GUI that is its module's body asks the engine to redraw the matching part of the
// module's area in the schematic view, merged with what is queued: only with an editor
// window, for a module shown in the viewed module, and while redraws are not held.
#include "tests/modgui/ModuleGuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct NullWindow : ISchematicWnd
{
    bool IsVisible() override { return true; }
    void Redraw() override {}
    void RedrawItem(CInst*) override {}
    void RedrawItemRect(CInst*, const PixelRect&) override {}
    void RedrawItemConnectors(CInst*, bool) override {}
    void Invalidate() override {}
    void SetCapture() override {}
    void ReleaseCapture() override {}
    void RefreshNavigator(int) override {}
};
} // namespace

TEST(ModuleGuiRedraw, TheBodyQueuesItsPartOfTheModuleArea)
{
    struct Case
    {
        const char* name;
        bool window;
        bool moduleInViewedModule;
        int hold;
        bool body;
        bool queued;
    };
    const Case cases[] = {
        {"queued", true, true, 0, true, true},
        {"noWindow", false, true, 0, true, false},
        {"moduleNotShown", true, false, 0, true, false},
        {"held", true, true, 1, true, false},
        {"notTheBody", true, true, 0, false, false},
    };
    for (const Case& c : cases)
    {
        modguitest::ModuleInEngine m;
        NullWindow window;
        m.t.engine.m_pEditorWindow = c.window ? &window : nullptr;
        if (!c.moduleInViewedModule)
            m.t.engine.m_pViewedModule = m.module;
        m.t.engine.m_holdRedrawCount = c.hold;
        CInstModuleGui* gui = m.AddGui(1191);
        if (!c.body)
            m.module->m_guiComponent = nullptr;
        gui->m_bodyX = 1.5f;
        gui->m_bodyY = 2.0f;
        Gdiplus::RectF part(0.5f, 0.25f, 1, 1);
        gui->R2L_InvalidateRect(m.t.engine.NewStamp(), &part, 0);
        Gdiplus::RectF overlapping(1.0f, 0.5f, 1, 1);
        gui->R2L_InvalidateRect(m.t.engine.NewStamp(), &overlapping, 0);
        auto& requests = m.t.engine.m_pEngineState->m_redrawRequests;
        if (c.queued)
            EXPECT_EQ(requests[m.module], std::vector<Gdiplus::RectF>{Gdiplus::RectF(2.0f, 2.25f, 1.5f, 1.25f)})
                << c.name;
        else
            EXPECT_TRUE(requests.empty()) << c.name;
    }
}
