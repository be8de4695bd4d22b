// The front-panel layout overlay's state: selection by click (Shift toggles, Alt steps down a
// stack of items), bands, handles and corners, the position readout, the panel edges, nested
// panels and the z-order of the panel's components.
#include "tests/support/SchematicViewSupport.h"

#include "catalogue/ComponentFactory.h"
#include "editor/CSchematicWnd.h"
#include "editor/PanelEditArea.h"
#include "engine/CInstOutput.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CModuleContents.h"
#include "schematic/GuiItemSelection.h"

#include <gtest/gtest.h>

#include <memory>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
constexpr float kZoom = 8.0f;

// A panel component that shows one module GUI: it answers that GUI to the GUI-item query.
class ShowsGui : public CInst
{
  public:
    ShowsGui(CInstCustom* parent, CInstModuleGui* gui) : CInst(0, nullptr, parent, 0, 0), gui(gui)
    {
        DeleteConnectors();
        AppendInput(kConnectorTypeView, 0, 3);
    }
    ~ShowsGui() override { DeleteConnectors(); }
    void L2R_GetGuiItems(uint32_t, GuiItemList* items, int) override
    {
        items->push_back(GuiItemSelection{gui, {}});
    }
    CInstModuleGui* gui;
};

// A panel component that hands its view on to what its output 0 is linked to, as a group of
// controls does: its output reaches the module GUIs behind it.
class GuiGroup : public CInst
{
  public:
    explicit GuiGroup(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        DeleteConnectors();
        AppendInput(kConnectorTypeView, 0, 3);
        AppendOutput(kConnectorTypeView, 4, 3);
    }
    ~GuiGroup() override { DeleteConnectors(); }
    void L2R_GetGuiItems(uint32_t stamp, GuiItemList* items, int) override
    {
        GetOutput(0)->L2R_GetGuiItems(stamp, items);
    }
};

// A module whose front panel shows the GUIs of modules inside it.
struct PanelRig
{
    PanelRig()
    {
        module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 4, 4));
        panelGui = modeltest::Place(module, NewGui(module));
        SetModuleGuiViewRect(panelGui, true, RectF(0, 0, 30, 20));
    }
    CInstModuleGui* NewGui(CInstCustom* m)
    {
        return static_cast<CInstModuleGui*>(
            CreateComponent(m, CInstModuleGui::kFrontPanelTypeId, &t.engine, 1, 1));
    }
    // A module inside the panel's module whose GUI the panel shows at the area.
    CInstModuleGui* AddItem(const char* name, RectF area)
    {
        return AddItemBehind(panelGui, name, area);
    }
    // The same, reached only through a group component (not one the panel's GUI links to
    // directly).
    CInstModuleGui* AddGroupItem(GuiGroup* group, const char* name, RectF area)
    {
        return AddItemBehind(group, name, area);
    }
    CInstModuleGui* AddItemBehind(CInst* from, const char* name, RectF area)
    {
        auto* inner = modeltest::Place(module, new CInstCustom(&t.engine, module, 40, 40));
        inner->m_caption = name;
        CInstModuleGui* gui = modeltest::Place(inner, NewGui(inner));
        SetModuleGuiViewRect(gui, true, area);
        auto* shows = modeltest::Place(module, new ShowsGui(module, gui));
        modeltest::Wire(module, from, 0, shows, 0);
        return gui;
    }
    GuiGroup* AddGroup()
    {
        auto* group = modeltest::Place(module, new GuiGroup(module));
        modeltest::Wire(module, panelGui, 0, group, 0);
        return group;
    }
    PointF View(float x, float y) const
    {
        const PointF o = area.GetPanelOrigin(kZoom);
        return PointF(o.X + x * kZoom, o.Y + y * kZoom);
    }
    void Open() { area.SetModule(CSchematicItem(module)); }
    std::vector<CInstModuleGui*> Selected() const
    {
        std::vector<CInstModuleGui*> out;
        for (const GuiItemSelection& s : area.GetSelection())
            out.push_back(s.gui);
        return out;
    }

    modeltest::TestEngine t;
    CInstCustom* module = nullptr;
    CInstModuleGui* panelGui = nullptr;
    CPanelEditArea area;
};

struct PanelAreaTest : testing::Test, PanelRig
{
    // A press at v, a drag to `to` and the release there; answers the drag mode the press began.
    static int DragInWindow(CSchematicWnd& wnd, PointF v, PointF to)
    {
        wnd.OnLButtonDown(static_cast<int>(v.X), static_cast<int>(v.Y));
        const int mode = wnd.m_dragMode;
        wnd.TrackMouse(static_cast<int>(to.X), static_cast<int>(to.Y), true);
        wnd.OnLButtonUp(static_cast<int>(to.X), static_cast<int>(to.Y));
        return mode;
    }
};
} // namespace

TEST_F(PanelAreaTest, AltClicksStepDownThreeStackedItemsAndStartAgainAtTheTop)
{
    CInstModuleGui* a = AddItem("A", RectF(2, 2, 10, 6));
    CInstModuleGui* b = AddItem("B", RectF(2, 2, 10, 6));
    CInstModuleGui* c = AddItem("C", RectF(2, 2, 10, 6)); // drawn last: topmost
    Open();
    ASSERT_EQ(area.GetGuiItems().size(), 3u);
    area.SelectItemsInsideRect(RectF(View(0, 0).X, View(0, 0).Y, 20 * kZoom, 10 * kZoom), kZoom,
                               false);
    ASSERT_EQ(area.GetSelection().size(), 3u);
    viewtest::HeldKeys alt(ModifierKeys{false, false, true});
    std::vector<CInstModuleGui*> chosen;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(area.ClickSelect(View(5, 5), kZoom));
        ASSERT_EQ(area.GetSelection().size(), 1u);
        chosen.push_back(area.GetSelection()[0].gui);
    }
    EXPECT_EQ(chosen, (std::vector<CInstModuleGui*>{b, a, c, b}));
}

TEST_F(PanelAreaTest, AltOnALoneItemKeepsItAndShiftTogglesIt)
{
    CInstModuleGui* a = AddItem("A", RectF(2, 2, 10, 6));
    CInstModuleGui* other = AddItem("B", RectF(14, 2, 4, 4));
    Open();
    area.SelectItemsTouchingRect(RectF(View(0, 0).X, View(0, 0).Y, 30 * kZoom, 10 * kZoom), kZoom,
                                 false);
    ASSERT_EQ(area.GetSelection().size(), 2u);
    {
        viewtest::HeldKeys alt(ModifierKeys{false, false, true});
        area.ClickSelect(View(3, 3), kZoom);
        EXPECT_EQ(Selected(), std::vector<CInstModuleGui*>{a});
    }
    {
        viewtest::HeldKeys shift(ModifierKeys{true, false, false});
        area.ClickSelect(View(3, 3), kZoom);
        EXPECT_TRUE(area.GetSelection().empty());
        area.ClickSelect(View(15, 3), kZoom);
        EXPECT_EQ(Selected(), std::vector<CInstModuleGui*>{other});
    }
    EXPECT_FALSE(area.ClickSelect(View(25, 15), kZoom)); // nothing there
    EXPECT_FALSE(area.SelectItemAt(View(25, 15), kZoom));
    EXPECT_TRUE(area.GetSelection().empty());
}

TEST_F(PanelAreaTest, SideHandlesNeedMoreThanTwoZoomUnits)
{
    struct Row
    {
        RectF item;
        PointF probe;
        int handle;
    };
    const Row rows[] = {
        {RectF(2, 2, 10, 1.5f), PointF(2, 2.75f), 0},  // no left handle at 1.5 units
        {RectF(2, 2, 10, 2), PointF(2, 3), 0},         // nor at exactly 2
        {RectF(2, 2, 10, 2), PointF(7, 2), 2},         // the top one exists (10 wide)
        {RectF(2, 2, 10, 2.5f), PointF(2, 3.25f), 1},  // left
        {RectF(2, 2, 10, 2.5f), PointF(12, 3.25f), 4}, // right
        {RectF(2, 2, 10, 2.5f), PointF(7, 4.5f), 8},   // bottom
        {RectF(2, 2, 2, 10), PointF(3, 2), 0},         // 2 wide: no top handle
    };
    for (const Row& row : rows)
    {
        PanelRig fresh;
        fresh.AddItem("A", row.item);
        fresh.Open();
        fresh.area.SelectItemAt(fresh.View(row.item.X + 0.5f, row.item.Y + 0.5f), kZoom);
        ASSERT_EQ(fresh.area.GetSelection().size(), 1u);
        EXPECT_EQ(fresh.area.HitTestItemHandle(fresh.View(row.probe.X, row.probe.Y), kZoom),
                  row.handle)
            << row.item.Height << " " << row.probe.X;
    }
}

TEST_F(PanelAreaTest, CornersAreFoundWithinAQuarterUnitRightCornersFirst)
{
    AddItem("A", RectF(2, 2, 10, 6));
    Open();
    area.SelectItemAt(View(3, 3), kZoom);
    EXPECT_EQ(area.HitTestItemEdge(View(12.2f, 2.2f), kZoom), CPanelEditArea::kCornerTopRight);
    EXPECT_EQ(area.HitTestItemEdge(View(12, 8), kZoom), CPanelEditArea::kCornerBottomRight);
    EXPECT_EQ(area.HitTestItemEdge(View(1.8f, 2), kZoom), CPanelEditArea::kCornerTopLeft);
    EXPECT_EQ(area.HitTestItemEdge(View(2, 8.2f), kZoom), CPanelEditArea::kCornerBottomLeft);
    EXPECT_EQ(area.HitTestItemEdge(View(2.5f, 2), kZoom), 0);
}

TEST_F(PanelAreaTest, TheReadoutNamesTheModulesAndThePositionInPixelsOrSquares)
{
    AddItem("Knob", RectF(1.25f, 2, 4, 4));
    AddItem("Fader", RectF(1.25f, 2, 4, 4));
    Open();
    area.SelectItemAt(View(2, 3), kZoom);
    const bool saved = GetAppSettings()->m_showMeasurementsInPixels;
    GetAppSettings()->m_showMeasurementsInPixels = true;
    // The topmost item alone is selected.
    EXPECT_EQ(area.GetReadoutText(), CString("Fader (10,16) pxl"));
    area.SelectItemsInsideRect(RectF(View(0, 0).X, View(0, 0).Y, 10 * kZoom, 10 * kZoom), kZoom,
                               false);
    EXPECT_EQ(area.GetReadoutText(), CString("Knob, Fader (10,16) pxl"));
    GetAppSettings()->m_showMeasurementsInPixels = false;
    EXPECT_EQ(area.GetReadoutText(), CString("Knob, Fader (1.25,2) sqr"));
    GetAppSettings()->m_showMeasurementsInPixels = saved;
    // Top 2 units (16 px) is at least 1.4 units: the readout sits above the selection.
    EXPECT_EQ(
        area.GetReadoutRect(kZoom),
        RectF(1.25f * kZoom, 2 * kZoom - 1.4f * kZoom - 0.5f * kZoom, 20 * kZoom, 1.4f * kZoom));
}

TEST_F(PanelAreaTest, NearThePanelTopTheReadoutGoesUnderTheSelection)
{
    AddItem("A", RectF(3, 1, 4, 4));
    Open();
    area.SelectItemAt(View(4, 2), kZoom);
    EXPECT_EQ(area.GetReadoutRect(kZoom),
              RectF(3 * kZoom, 5 * kZoom + 0.5f * kZoom, 20 * kZoom, 1.4f * kZoom));
}

TEST_F(PanelAreaTest, PanelEdgesAnswerOnlyWhileTheRequestedPanelIsShown)
{
    CInstModuleGui* a = AddItem("A", RectF(2, 2, 10, 6));
    Open();
    const RectF panel = area.GetPanelRect(kZoom);
    EXPECT_EQ(panel, RectF(0, 0, 30 * kZoom, 20 * kZoom));
    EXPECT_EQ(area.HitTestAreaEdge(View(-0.2f, 10), kZoom), 0);
    EXPECT_EQ(area.HitTestAreaEdge(View(15, 0.1f), kZoom), 1);
    EXPECT_EQ(area.HitTestAreaEdge(View(30, 19.9f), kZoom), 2); // right is nearer than bottom
    EXPECT_EQ(area.HitTestAreaEdge(View(15, 10), kZoom), -1);
    EXPECT_TRUE(area.HitTestArea(View(-0.3f, 5), kZoom));
    EXPECT_FALSE(area.HitTestArea(View(-1, 5), kZoom));

    area.LoadModule(CSchematicItem(a->GetParent())); // enter the nested panel
    EXPECT_EQ(area.GetShownModule().GetInst(), a->GetParent());
    EXPECT_EQ(area.HitTestAreaEdge(View(-0.2f, 2), kZoom), -1);
    area.GoBack();
    EXPECT_EQ(area.GetShownModule().GetInst(), module);
}

TEST_F(PanelAreaTest, MovingTheFirstComponentToTheFirstPlaceChangesNothing)
{
    AddItem("A", RectF(2, 2, 4, 4));
    AddItem("B", RectF(8, 2, 4, 4));
    AddItem("C", RectF(14, 2, 4, 4));
    Open();
    ASSERT_EQ(area.GetGuiComponents().size(), 3u);
    const GuiItemRef first = area.GetGuiComponents()[0];
    const GuiItemRef last = area.GetGuiComponents()[2];
    EXPECT_EQ(first.GetOrderIndex(), 0);
    EXPECT_FALSE(first.CanMoveBack());
    EXPECT_TRUE(first.CanMoveForward());
    EXPECT_EQ(first.GetTopIndex(), 2);
    EXPECT_FALSE(last.CanMoveForward());
    first.SetOrderIndex(0);
    first.SetOrderIndex(7); // out of range
    EXPECT_EQ(first.GetOrderIndex(), 0);
    first.SetOrderIndex(2);
    EXPECT_EQ(first.GetOrderIndex(), 2);
    EXPECT_EQ(last.GetOrderIndex(), 1);
    EXPECT_FALSE(GuiItemRef{}.CanMoveBack());
    EXPECT_EQ(GuiItemRef{}.GetOrderIndex(), -1);
}

TEST_F(PanelAreaTest, DraggingMovesTheSelectionByTheOffsetOverTheZoom)
{
    CInstModuleGui* a = AddItem("A", RectF(2, 2, 4, 4));
    Open();
    area.SelectItemAt(View(3, 3), kZoom);
    area.OffsetSelectedItems(PointF(16, -8), kZoom);
    EXPECT_EQ(a->GetViewRect(), RectF(4, 1, 4, 4));
    EXPECT_EQ(area.GetSelectionBounds(kZoom), RectF(32, 8, 32, 32));
    EXPECT_EQ(area.GetSelectedGuiModule().GetInst(), a);
}

TEST_F(PanelAreaTest, PaintDrawsTheBorderAndNothingWhileHidden)
{
    AddItem("A", RectF(2, 2, 10, 6));
    Open();
    const PointF o = area.GetPanelOrigin(kZoom);
    const int w = static_cast<int>(o.X + 40 * kZoom), h = static_cast<int>(o.Y + 30 * kZoom);
    auto paint = [&](bool hidden)
    {
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics g(bitmap.get());
        g.Clear(Gdiplus::Color(0xFFFFFFFF));
        area.SetHidden(hidden);
        area.Paint(&g, kZoom, PointF(0, 0));
        return bitmap;
    };
    auto hidden = paint(true);
    Gdiplus::Color c;
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 7)
        {
            hidden->GetPixel(x, y, &c);
            ASSERT_EQ(c.GetValue(), 0xFFFFFFFFu) << x << "," << y;
        }
    // The border: a pen of a quarter unit (2 px) centred half a pen outside the panel, ARGB
    // (90, 64, 64, 64) over white, and once more (200, 64, 64, 64) for an edge the panel does
    // not follow; away from the grips in the middle of the side.
    auto shown = paint(false);
    const int x = static_cast<int>(o.X) - 1, y = static_cast<int>(o.Y + 3 * kZoom);
    shown->GetPixel(x, y, &c);
    const bool edgeAgain = !module->HasGuiEdge(1);
    const double once = 255 - 90.0 / 255 * (255 - 64);
    const double expected = edgeAgain ? once + 200.0 / 255 * (64 - once) : once;
    EXPECT_NEAR(c.GetR(), expected, 2.5);
    EXPECT_EQ(c.GetR(), c.GetB());
    // Outside the border the picture is untouched.
    shown->GetPixel(x - 4, y, &c);
    EXPECT_EQ(c.GetValue(), 0xFFFFFFFFu);
}

namespace
{
// The editor window's corner drag of a selected GUI item: live while dragged, one action on
// release, which undo takes back.
TEST_F(PanelAreaTest, TheWindowsCornerDragResizesTheItemAndPushesOneAction)
{
    CInstModuleGui* a = AddItem("A", RectF(2, 2, 10, 6));
    viewtest::RunModeScope mode{kRunModeEditor};
    t.engine.SetViewedModule(t.root);
    t.root->m_zoom = kZoom;
    CSchematicWnd wnd;
    wnd.SetEngine(&t.engine);
    CSchematicItem(module).ToggleEditPanel();
    ASSERT_FALSE(CSchematicItem(module).AllowsGuiEdit());
    wnd.GetModifier().SetSelected(CSchematicItem(module), true);
    Open();
    const auto press = [&](PointF v, PointF to) { return DragInWindow(wnd, v, to); };
    // a click selects the item (a GUI move of nothing), then its bottom-right corner resizes
    EXPECT_EQ(press(View(6, 5), View(6, 5)), CSchematicWnd::kDragGuiMove);
    ASSERT_EQ(wnd.GetPanelEditArea().GetSelection().size(), 1u);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 0u);
    EXPECT_EQ(press(View(12, 8), View(15, 10)), CSchematicWnd::kDragGuiItemResize);
    const Area now = GetGuiItemArea(GuiItemSelection{a, {}});
    EXPECT_EQ(now.width, 13);
    EXPECT_EQ(now.height, 8);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 1u);
    ASSERT_TRUE(wnd.GetUndoStack().Undo());
    const Area back = GetGuiItemArea(GuiItemSelection{a, {}});
    EXPECT_EQ(back.width, 10);
    EXPECT_EQ(back.height, 6);
    // with the item selected, a press inside it (off its corners) moves, not resizes
    EXPECT_EQ(press(View(6, 5), View(6, 5)), CSchematicWnd::kDragGuiMove);
}

// The window's other two panel drags: a press on the panel's empty space bands (7), holding
// what lies inside when released; a press on the area's edge drags that edge (8), one action
// on release, which undo takes back.
TEST_F(PanelAreaTest, TheWindowsPanelBandSelectsAndAnEdgeDragResizesTheAreaInOneAction)
{
    CInstModuleGui* a = AddItem("A", RectF(2, 2, 4, 4));
    AddItem("B", RectF(14, 2, 4, 4));
    viewtest::RunModeScope mode{kRunModeEditor};
    t.engine.SetViewedModule(t.root);
    t.root->m_zoom = kZoom;
    CSchematicWnd wnd;
    wnd.SetEngine(&t.engine);
    CSchematicItem(module).ToggleEditPanel();
    wnd.GetModifier().SetSelected(CSchematicItem(module), true);
    Open();
    const auto press = [&](PointF v, PointF to) { return DragInWindow(wnd, v, to); };
    EXPECT_EQ(press(View(1, 1), View(8, 8)), CSchematicWnd::kDragPanelBand);
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);
    ASSERT_EQ(wnd.GetPanelEditArea().GetSelection().size(), 1u);
    EXPECT_EQ(wnd.GetPanelEditArea().GetSelection().front().gui, a);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 0u);

    // The left edge two units in: the area starts two units later and is two narrower.
    const RectF before = CSchematicItem(module).GetPanelRect(kZoom);
    EXPECT_EQ(press(View(0, 10), View(2, 10)), CSchematicWnd::kDragPanelAreaEdge);
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);
    const RectF narrower = CSchematicItem(module).GetPanelRect(kZoom);
    EXPECT_FLOAT_EQ(narrower.X, before.X + 2 * kZoom);
    EXPECT_FLOAT_EQ(narrower.Width, before.Width - 2 * kZoom);
    EXPECT_FLOAT_EQ(narrower.Height, before.Height);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 1u);
    ASSERT_TRUE(wnd.GetUndoStack().Undo());
    const RectF back = CSchematicItem(module).GetPanelRect(kZoom);
    EXPECT_FLOAT_EQ(back.X, before.X);
    EXPECT_FLOAT_EQ(back.Width, before.Width);
}
} // namespace

// The z-order target is the last of the panel's components whose output reaches a GUI under the
// point; the selection becomes every GUI it reaches, in the panel's order.
TEST_F(PanelAreaTest, SelectingAComponentTakesTheLastThatReachesTheSpotAndSelectsAllItReaches)
{
    GuiGroup* lower = AddGroup();
    CInstModuleGui* a = AddGroupItem(lower, "A", RectF(2, 2, 4, 4));
    CInstModuleGui* b = AddGroupItem(lower, "B", RectF(10, 2, 4, 4));
    GuiGroup* upper = AddGroup();
    CInstModuleGui* c = AddGroupItem(upper, "C", RectF(3, 3, 4, 4)); // over A
    Open();
    ASSERT_EQ(area.GetGuiComponents().size(), 2u);
    ASSERT_EQ(area.GetGuiItems().size(), 3u);

    EXPECT_TRUE(area.SelectGuiComponentAt(View(4, 4), kZoom)); // A and C: the upper group
    EXPECT_EQ(area.GetOrderTarget().component, upper);
    EXPECT_EQ(Selected(), std::vector<CInstModuleGui*>{c});

    EXPECT_TRUE(area.SelectGuiComponentAt(View(11, 3), kZoom)); // B: the lower group, with A
    EXPECT_EQ(area.GetOrderTarget().component, lower);
    EXPECT_EQ(area.GetOrderTarget().container, panelGui->GetOutput(0));
    EXPECT_EQ(Selected(), (std::vector<CInstModuleGui*>{a, b}));

    EXPECT_FALSE(area.SelectGuiComponentAt(View(25, 15), kZoom)); // nothing there
    EXPECT_TRUE(area.GetOrderTarget().IsEmpty());
}

// The repaint rectangle of the overlay: the selection, its readout and every component that
// reaches two or more GUIs of the selection's, moved to the view and grown by the zoom; a
// selection wholly off the panel is stretched until it reaches the panel inset by one unit.
TEST_F(PanelAreaTest, TheRedrawRectCoversSelectionReadoutAndGroupsAndReachesThePanel)
{
    GuiGroup* group = AddGroup();
    AddGroupItem(group, "A", RectF(2, 4, 4, 4));
    AddGroupItem(group, "B", RectF(12, 6, 4, 3));
    CInstModuleGui* lone = AddItem("L", RectF(20, 10, 3, 3));
    Open();
    const PointF o = area.GetPanelOrigin(kZoom);
    const PointF offset(5, 7);
    auto grown = [&](float l, float t, float r, float b)
    {
        return RectF(l * kZoom + o.X - offset.X - kZoom, t * kZoom + o.Y - offset.Y - kZoom,
                     (r - l) * kZoom + 2 * kZoom, (b - t) * kZoom + 2 * kZoom);
    };

    auto expectNear = [](const RectF& actual, const RectF& expected)
    {
        EXPECT_NEAR(actual.X, expected.X, 1e-3);
        EXPECT_NEAR(actual.Y, expected.Y, 1e-3);
        EXPECT_NEAR(actual.Width, expected.Width, 1e-3);
        EXPECT_NEAR(actual.Height, expected.Height, 1e-3);
    };

    area.SelectItemAt(View(3, 5), kZoom); // A: the group reaches A and B
    // selection (2,4)-(6,8); readout above it: (2, 2.1)-(22, 3.5); the group (2,4)-(16,9)
    expectNear(area.GetRedrawRect(offset, kZoom), grown(2, 4 - 1.4f - 0.5f, 22, 9));

    area.SelectItemAt(View(21, 11), kZoom); // L alone: no group
    EXPECT_EQ(area.GetSelection()[0].gui, lone);
    expectNear(area.GetRedrawRect(offset, kZoom), grown(20, 10 - 1.9f, 40, 13));

    // Moved off the panel (30 x 20) to the right: the rectangle reaches back to the inset's
    // right edge (29).
    area.OffsetSelectedItems(PointF(20 * kZoom, 0), kZoom); // L at (40,10)-(43,13)
    expectNear(area.GetRedrawRect(offset, kZoom), grown(29, 10 - 1.9f, 60, 13));
}
