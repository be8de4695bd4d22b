// The module GUI's draw pass and panel (zoom 1.5, the clip rules at zoom 8 and elsewhere, the
// cache's release rules), link curvature, the inner schematic and the neighbour finders.
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/app/CAppSettings.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CLink.h"
#include "schematic/CLinkPoints.h"
#include "schematic/CModuleContents.h"
#include "tests/drawing/DrawingSupport.h"

using namespace Gdiplus;
using drawtest::Near;
using drawtest::PanelFill;

namespace
{
constexpr ARGB kRed = 0xFFFF0000;

// A module at (10, 4) in an engine's root with a front-panel GUI whose body is (1, 1, 30, 20)
// and a fill over the whole panel behind it.
struct PanelModule
{
    PanelModule()
    {
        module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 10, 4));
        gui = static_cast<CInstModuleGui*>(
            modeltest::Place(module, CreateComponent(module, 1191, &t.engine, 0, 0)));
        fill = modeltest::Place(module, new PanelFill(module, RectF(-5, -5, 100, 100), kRed));
        module->LinkOutputToInput(gui, fill, 0, 0);
        gui->m_moduleWidth = 34;
        gui->m_moduleHeight = 22;
        gui->SetBodyRect(RectF(1, 1, 30, 20), false);
    }
    modeltest::TestEngine t;
    CInstCustom* module;
    CInstModuleGui* gui;
    PanelFill* fill;
};

// The box of red pixels.
Rect RedBox(const rig::Canvas& c)
{
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (int y = 0; y < int(c.bitmap.GetHeight()); ++y)
        for (int x = 0; x < int(c.bitmap.GetWidth()); ++x)
            if (Near(c.At(x, y), kRed, 2))
            {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    return x1 < 0 ? Rect() : Rect(x0, y0, x1 - x0, y1 - y0);
}
} // namespace

TEST(GuiDrawingTest, PanelAtZoomOneAndAHalf)
{
    PanelModule p;
    ASSERT_EQ(p.module->m_guiComponent, p.gui);
    rig::Canvas c(120, 80);
    // The panel drawn straight at the module's grid position (0, 0): body (1, 1, 30, 20).
    p.gui->DrawBody(1, 1, &c.g, 1.5f, nullptr, false);
    const Rect red = RedBox(c);
    EXPECT_EQ(red.X, 1); // 1 x 1.5, the left edge inclusive
    EXPECT_EQ(red.Y, 1);
    // 30 x 20 units at zoom 1.5: 45 x 30 pixels, the right and bottom edges exclusive.
    EXPECT_EQ(red.Width, 45);
    EXPECT_EQ(red.Height, 30);
    rig::ExpectGolden(c, "module_gui_zoom_1_5");
}

TEST(GuiDrawingTest, DrawPassClipsToThePanelWithOneMorePixel)
{
    struct Case
    {
        float zoom;
        int left, right; // of the red columns, right exclusive
    };
    // The panel (2, 0, 10, 5) at offset 0: at zoom 8 the clip is (16, 0, 80 + 1, 40 + 1); at
    // zoom 4 it grows by a pixel on every side first: (8 - 1, -1, 40 + 2 + 1, 20 + 2 + 1).
    for (const Case& k : {Case{8, 16, 97}, Case{4, 7, 50}})
    {
        SCOPED_TRACE(k.zoom);
        PanelModule p;
        p.gui->SetViewRect(true, RectF(2, 0, 10, 5));
        rig::Canvas c(200, 100);
        p.gui->L2R_Draw(p.gui->NewStamp(), &c.g, 0, 0, k.zoom, 0, nullptr);
        const Rect red = RedBox(c);
        EXPECT_EQ(red.X, k.left);
        EXPECT_EQ(red.X + red.Width, k.right);
        // A repeated stamp draws nothing more.
        const int draws = p.fill->draws;
        p.gui->L2R_Draw(static_cast<uint32_t>(p.gui->m_lastStamp), &c.g, 0, 0, k.zoom, 0, nullptr);
        EXPECT_EQ(p.fill->draws, draws);
    }
}

TEST(GuiDrawingTest, HiddenPanelAndEmptyClipDrawNothing)
{
    PanelModule p;
    p.gui->SetViewRect(true, RectF(0, 0, 10, 5));
    rig::Canvas c(100, 60);
    const RectF away(200, 200, 10, 10);
    p.gui->L2R_Draw(p.gui->NewStamp(), &c.g, 0, 0, 4, 0, &away);
    p.gui->m_shown = false;
    p.gui->L2R_Draw(p.gui->NewStamp(), &c.g, 0, 0, 4, 0, nullptr);
    EXPECT_EQ(p.fill->draws, 0);
}

TEST(GuiDrawingTest, CacheIsReleasedByTheRulesOfTheRunMode)
{
    // Run mode 0 (this process): kept unless "Memory over speed" is on; with it on, kept while
    // a drag paints or while the module lies directly in the viewed module.
    struct Case
    {
        bool memoryOverSpeed, drag, viewedIsParent;
        bool kept;
    };
    const Case cases[] = {{false, false, false, true},
                          {true, false, false, false},
                          {true, true, false, true},
                          {true, false, true, true}};
    for (const Case& k : cases)
    {
        PanelModule p;
        CAppSettings* settings = GetAppSettings();
        const bool saved = settings->m_memoryOverSpeed;
        settings->m_memoryOverSpeed = k.memoryOverSpeed;
        p.t.engine.SetViewedModule(k.viewedIsParent ? p.t.root : p.module);
        rig::Canvas c(120, 80);
        // A drag paint draws the cache made before it and keeps it.
        if (k.drag)
            p.gui->RenderToCache(1.5f, nullptr);
        p.t.engine.SetDragPainting(k.drag);
        p.gui->DrawBody(1, 1, &c.g, 1.5f, nullptr, true);
        settings->m_memoryOverSpeed = saved;
        EXPECT_EQ(p.gui->m_cache != nullptr, k.kept)
            << k.memoryOverSpeed << k.drag << k.viewedIsParent;
        // The cached drawing shows the same panel: (trunc(1.5 x 30) + 1) x (30 + 1) pixels.
        EXPECT_EQ(RedBox(c).X, 1);
        p.t.engine.SetDragPainting(false);
    }
}

TEST(GuiDrawingTest, ModuleDrawsItsGuiInTheSchematicAndTheInnerSchematicScrolls)
{
    PanelModule p;
    rig::Canvas c(200, 160);
    p.module->DrawAt(&c.g, PointF(10, 4), 2);
    // The GUI's body (1, 1, 30, 20) at module (10, 4), zoom 2: from (22, 10).
    const Rect red = RedBox(c);
    EXPECT_EQ(red.X, 22);
    EXPECT_EQ(red.Y, 10);
    EXPECT_EQ(red.X + red.Width, 82);
    // The root's inside at a scroll offset puts the panel's corner at the window's origin.
    rig::Canvas w(80, 60);
    p.t.root->m_zoom = 2;
    p.t.root->m_scrollX = 22;
    p.t.root->m_scrollY = 10;
    p.t.root->DrawContentsLocked(&w.g);
    EXPECT_EQ(RedBox(w).X, 0);
    EXPECT_EQ(RedBox(w).Y, 0);
}

TEST(GuiDrawingTest, LinkCurvatureFollowsTheSettingUnlessTheSentinelSaysStraight)
{
    PointF start;
    auto draw = [&start](bool sentinel, float curvature)
    {
        drawtest::LinkedPair pair(2, 2, 30, 20);
        CLink* link = pair.link;
        start = PointF(float(pair.source->m_outputs[0]->GetAbsoluteX()),
                       float(pair.source->m_outputs[0]->GetAbsoluteY()));
        link->m_pPoints = new CLinkPoints();
        link->m_pPoints->AddPoint(20, 5);
        if (sentinel)
            link->m_flags |= CLink::kFlagEndSentinel;
        const float saved = GetAppSettings()->m_linkCurvature;
        GetAppSettings()->m_linkCurvature = curvature;
        auto c = std::make_unique<rig::Canvas>(400, 260);
        link->Draw(&c->g, 10, false, nullptr, 0);
        GetAppSettings()->m_linkCurvature = saved;
        return c;
    };
    // Straight segments pass the midpoint of the first leg exactly; a curve bows away from it.
    const auto straight = draw(true, 0.5f);
    const auto curved = draw(false, 0.5f);
    const auto flat = draw(false, 0.0f);
    const int mx = int((start.X + 20) / 2 * 10), my = int((start.Y + 5) / 2 * 10);
    EXPECT_NE(straight->At(mx, my), 0xFFFFFFFF);
    EXPECT_NE(flat->At(mx, my), 0xFFFFFFFF);
    EXPECT_GT(curved->Ink().Width, 0);
    EXPECT_FALSE(straight->bitmap.StraightWords() == curved->bitmap.StraightWords());
    rig::ExpectGolden(*curved, "link_curve");
}

TEST(GuiDrawingTest, NeighboursNearestFirst)
{
    modeltest::TestEngine t;
    auto make = [&](int x, int y)
    { return modeltest::Place(t.root, new CInst(15, &t.engine, t.root, x, y)); };
    CInst* a = make(40, 10);
    const RectF ra = a->GetRect(1);
    const float w = ra.Width;
    CInst* far = make(int(40 - w - 8), 10);
    CInst* near = make(int(40 - w - 2), 11);
    CInst* tieHigh = make(int(40 - w - 2), 9);
    make(int(40 - w - 2), 40);  // no vertical overlap
    make(int(40 - w - 30), 10); // too far
    CInst* right = make(int(40 + w + 1), 10);
    std::vector<CInst*> out;
    ASSERT_TRUE(t.root->m_pContents->FindLeftNeighbours(a, &out, 10));
    EXPECT_EQ(out, (std::vector<CInst*>{tieHigh, near, far}));
    std::vector<CInst*> rightOut;
    ASSERT_TRUE(t.root->m_pContents->FindRightNeighbours(a, &rightOut, 10));
    EXPECT_EQ(rightOut, (std::vector<CInst*>{right}));
    EXPECT_FALSE(t.root->m_pContents->FindLeftNeighbours(nullptr, &out, 10));
}
