// Modules and module GUIs asking the editor link for redraws and window sizes: the body GUI
// queues its part of the module's area (merged; only with an editor window, for a module shown
// in the viewed module, while redraws are not held), a module that raises its recursion
// warning queues its whole area where the editor shows it, and a panel resized from the
// schematic asks the plugin host to size the editor.
#include "engine/CSynthRooms.h"
#include "platform/app/RunMode.h"
#include "schematic/AutoPanelPair.h"
#include "tests/engine_root/HostRecorder.h"
#include "tests/modgui/ModuleGuiTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/NullSchematicWnd.h"

#include <gtest/gtest.h>

namespace
{
using NullWindow = NullSchematicWnd;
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
        {"queued", true, true, 0, true, true},           {"noWindow", false, true, 0, true, false},
        {"moduleNotShown", true, false, 0, true, false}, {"held", true, true, 1, true, false},
        {"notTheBody", true, true, 0, false, false},
    };
    for (const Case& c : cases)
    {
        modguitest::ModuleInEngine m;
        NullWindow window;
        CSynthRooms::Editor(m.t.engine).m_pEditorWindow = c.window ? &window : nullptr;
        if (!c.moduleInViewedModule)
            CSynthRooms::Editor(m.t.engine).m_pViewedModule = m.module;
        CSynthRooms::Editor(m.t.engine).m_holdRedrawCount = c.hold;
        CInstModuleGui* gui = m.AddGui(1191);
        if (!c.body)
            m.module->m_guiComponent = nullptr;
        gui->m_bodyX = 1.5f;
        gui->m_bodyY = 2.0f;
        Gdiplus::RectF part(0.5f, 0.25f, 1, 1);
        gui->R2L_InvalidateRect(m.t.engine.NewStamp(), &part, 0);
        Gdiplus::RectF overlapping(1.0f, 0.5f, 1, 1);
        gui->R2L_InvalidateRect(m.t.engine.NewStamp(), &overlapping, 0);
        auto& requests = m.t.engine.GetEngineState()->m_redrawRequests;
        if (c.queued)
            EXPECT_EQ(requests[m.module],
                      std::vector<Gdiplus::RectF>{Gdiplus::RectF(2.0f, 2.25f, 1.5f, 1.25f)})
                << c.name;
        else
            EXPECT_TRUE(requests.empty()) << c.name;
    }
}

TEST(ModuleRedraw, ARecursionWarningRedrawsTheModulesShownInTheViewedModule)
{
    modguitest::ModuleInEngine m;
    auto* inner = modeltest::Place(m.module, new CInstCustom(&m.t.engine, m.module, 0, 0));
    SetRecursionWarning(inner); // raises it on inner, the module and the root
    EXPECT_EQ(CSynthRooms::Editor(m.t.engine).m_wholeViewRedraws, std::set<CInst*>{m.module});
    CSynthRooms::Editor(m.t.engine).m_wholeViewRedraws.clear();
    SetRecursionWarning(inner); // already raised: nothing
    EXPECT_TRUE(CSynthRooms::Editor(m.t.engine).m_wholeViewRedraws.empty());
}

TEST(ModuleRedraw, APanelResizedByTheSchematicSizesThePluginEditor)
{
    for (bool fromEditor : {false, true})
    {
        modguitest::ModuleInEngine m;
        HostRecorder host;
        host.Attach(m.t.engine);
        CInstModuleGui* gui = m.AddGui(1191);
        SetRunMode(kRunModePlugin);
        gui->SetViewRect(fromEditor, Gdiplus::RectF(0, 0, 40, 30));
        SetRunMode(kRunModeEditor);
        EXPECT_EQ(host.codes, fromEditor ? std::vector<int>{} : std::vector<int>{10}) << fromEditor;
    }
}

// A module M inside V raises its recursion warning while V is shown: M is queued. The editor
// goes back up and V is deleted (with M inside it). The next drain must not reach M.
TEST(ModuleGuiRedraw, ADeletedNestedModuleLeavesNoQueuedRedraw)
{
    modeltest::TestEngine t;
    NullWindow window;
    CSynthRooms::Editor(t.engine).m_pEditorWindow = &window;
    auto* v = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
    auto* m = modeltest::Place(v, new CInstCustom(&t.engine, v, 0, 0));
    t.engine.SetViewedModule(v);
    SetRecursionWarning(m);
    t.engine.SetViewedModule(t.root);
    t.root->m_pContents->RemoveComponent(v);
    delete v;
    t.engine.DrainRedrawQueue(); // must not reach M
}

// A module with its automatic front panel gets a user front panel (the pair switches off with
// restore set), then the user panel goes: RemoveModuleGui switches the pair back on, which
// appends the automatic GUI to the GUI list, and then erases through the iterator it found
// before the append.
TEST(ModuleGuiRedraw, RemovingAUserPanelRestoresTheAutomaticOneSafely)
{
    modguitest::ModuleInEngine m;
    m.module->AddAutoModuleGui();
    ASSERT_TRUE(m.module->IsFrontPanelPairEnabled());
    CInstModuleGui* mine = m.AddGui(CInstModuleGui::kFrontPanelTypeId);
    ASSERT_FALSE(m.module->IsFrontPanelPairEnabled());
    ASSERT_TRUE(m.module->m_frontPanelPair->m_restore);
    m.module->m_pContents->RemoveComponent(mine);
    EXPECT_TRUE(m.module->IsFrontPanelPairEnabled());
    EXPECT_EQ(m.module->m_guiList.size(), 1u);
    delete mine;
}

// A batch preset change that ends with redraw set redraws the editor window whole.
TEST(ModuleGuiRedraw, EndPresetChangeRedrawsTheWindowWhenAsked)
{
    struct CountingWindow : NullWindow
    {
        void Redraw() override { ++redraws; }
        int redraws = 0;
    };
    for (bool redraw : {false, true})
    {
        modeltest::TestEngine t;
        CountingWindow window;
        CSynthRooms::Editor(t.engine).m_pEditorWindow = &window;
        t.engine.BeginPresetChange(false, false, false);
        t.engine.EndPresetChange(true, redraw, false);
        EXPECT_EQ(window.redraws, redraw ? 1 : 0) << redraw;
    }
}
