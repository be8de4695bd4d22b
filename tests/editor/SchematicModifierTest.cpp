// The schematic view model: view state (zoom, origin, scroll clamps, conversions, the panel
// background), hit tests and selection.
#include "tests/support/SchematicViewSupport.h"

#include "catalogue/ComponentFactory.h"
#include "components/gui/CInstExeBackCol.h"
#include "editor/CSchematicModifier.h"
#include "platform/app/RunMode.h"

#include <gtest/gtest.h>

using Gdiplus::PointF;
using Gdiplus::RectF;
using viewtest::PlaceBox;

namespace
{
using viewtest::RunModeScope;

// Fixture for most of the tests here: an engine whose root module is in view at zoom 8, and a view
// model that reports to a recording window. The viewed module is set before the view is attached.
// At zoom 8 a grid unit is 8 pixels, so a box placed at unit 10 starts at pixel 80.
struct ViewTest : testing::Test
{
    ViewTest()
    {
        t.engine.SetViewedModule(t.root);
        t.root->m_zoom = 8;
        view.AttachSynth(&t.engine);
    }
    // Declaration order matters: the view is built from the window's address, so the window comes
    // first. Destruction runs in reverse, so the view goes before the window and the engine it
    // points to.
    modeltest::TestEngine t;
    viewtest::RecordingViewWindow window;
    CSchematicModifier view{&window};
};
} // namespace

TEST(ViewModel, WithoutAnEngineNothingIsStored)
{
    viewtest::RecordingViewWindow window;
    CSchematicModifier view(&window);
    EXPECT_EQ(view.GetZoom(), 8.0f);
    // With no engine there is no module to hold the values, so these setters leave the default
    // zoom 8 and origin (0, 0) in place and do not call the window either.
    view.SetViewOrigin(PointF(40, 40));
    view.ScrollBy(10, 10);
    view.SetZoom(3, true);
    EXPECT_EQ(view.GetViewOrigin(), PointF(0, 0));
    EXPECT_EQ(view.GetZoom(), 8.0f);
    EXPECT_FALSE(view.IsPanelOnlyMode());
    CSchematicItem hit;
    EXPECT_FALSE(view.HitTest(PointF(1, 1), &hit));
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(ViewTest, ZoomIsStoredRoundedAndAtLeastOne)
{
    struct Row
    {
        float requested, stored;
    };
    // Halves round up, not to even: 2.5 gives 3 and 12.5 gives 13. The floor of 1 catches 0.3,
    // which would round to 0, and the negative request.
    for (const Row& row : {Row{0.3f, 1}, Row{2.5f, 3}, Row{-4, 1}, Row{7.4f, 7}, Row{12.5f, 13}})
    {
        view.SetZoom(row.requested, false);
        EXPECT_EQ(view.GetZoom(), row.stored) << row.requested;
        // The zoom is kept in the viewed module itself, so the getter and the module's field must
        // agree.
        EXPECT_EQ(t.root->m_zoom, row.stored);
    }
}

TEST_F(ViewTest, ZoomingFromTheDefaultOrMoreRecentresElseRepaints)
{
    view.SetZoom(4, false); // from 8 (the default): recentre
    view.SetZoom(6, false); // from 4: repaint
    // The recorded call carries the old zoom, then the new one. The list is compared before
    // ResetView, so whatever that call asks of the window plays no part.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"RecentreAfterZoom 8 4.000000", "Redraw"}));
    view.ResetView();
    EXPECT_EQ(view.GetZoom(), 8.0f);
    EXPECT_EQ(view.GetViewOrigin(), PointF(0, 0));
}

TEST_F(ViewTest, OriginsRoundHalfAwayFromZeroAndScrollsClamp)
{
    // Setting an origin directly keeps negative values; the clamp at 0 below belongs to scrolling.
    view.SetViewOrigin(PointF(2.5f, -2.5f));
    EXPECT_EQ(view.GetViewOrigin(), PointF(3, -3));
    struct Row
    {
        PointF start, delta, end;
    };
    // The furthest origin on each axis is 1019 grid units, which is 8152 pixels at zoom 8. In the
    // last row 110.5 becomes 111 and 89.5 becomes 90, so scrolling rounds as well as clamps.
    const float limit = (1024 - 5) * 8.0f;
    for (const Row& row :
         {Row{{100, 100}, {-500, -500}, {0, 0}}, Row{{100, 100}, {1e6f, 1e6f}, {limit, limit}},
          Row{{100, 100}, {10.5f, -10.5f}, {111, 90}}})
    {
        view.SetViewOrigin(row.start);
        view.ScrollBy(row.delta.X, row.delta.Y);
        EXPECT_EQ(view.GetViewOrigin(), row.end);
    }
    // The scroll counts from the point passed in, not from the current origin (111, 90): 16 + 2 *
    // 8 = 32 and 16 - 1 * 8 = 8.
    view.ScrollView(PointF(16, 16), 2, -1); // grid units
    EXPECT_EQ(view.GetViewOrigin(), PointF(32, 8));
}

TEST_F(ViewTest, ClientAndSchematicPointsConvertBothWays)
{
    view.SetViewOrigin(PointF(37, 90));
    // These fractions are exact in binary, so the round trip can be compared for equality.
    const PointF client(13.25f, 7.5f);
    EXPECT_EQ(view.SchematicToClient(view.ClientToSchematic(client)), client);
    // Schematic points are still in zoomed pixels: the conversion adds the origin, 3 + 37 = 40 and
    // 4 + 90 = 94, and does not divide by the zoom.
    EXPECT_EQ(view.ClientPointToSchematic(Gdiplus::Point(3, 4)), PointF(40, 94));
    // The four integers are left, top, right and bottom, while the result holds a width and a
    // height: 11 - 1 = 10 and 22 - 2 = 20.
    EXPECT_EQ(view.ClientIntRectToSchematic(1, 2, 11, 22), RectF(38, 92, 10, 20));
    // The point goes in as client pixels and comes back in grid units: (11 + 37) / 8 = 6 and (6 +
    // 90) / 8 = 12.
    view.SetInsertionPoint(PointF(11, 6));
    EXPECT_EQ(view.GetInsertionPoint(), PointF(6, 12));
}

TEST_F(ViewTest, TheApplicationBackgroundComesFromItsComponentOrIsWhite)
{
    {
        RunModeScope mode(kRunModeApplication);
        view.AttachSynth(&t.engine);
        EXPECT_EQ(view.m_panelBackColour, 0xFFFFFFFFu);
        auto* back = static_cast<CInstExeBackCol*>(
            CreateComponent(t.root, kAppBackgroundTypeId, &t.engine, 0, 0));
        t.root->m_pContents->AddComponent(back);
        back->m_colour = 0xFF204060;
        // Attached again so that the view picks up the colour of the component just added.
        view.AttachSynth(&t.engine);
        EXPECT_EQ(view.m_panelBackColour, 0xFF204060u);
        EXPECT_TRUE(view.IsPanelOnlyMode());
    }
    // Created after the mode scope has closed, so it attaches outside application mode and gets
    // the opaque black background.
    CSchematicModifier editor(&window);
    editor.AttachSynth(&t.engine);
    EXPECT_EQ(editor.m_panelBackColour, 0xFF000000u);
    EXPECT_FALSE(editor.IsPanelOnlyMode());
}

TEST_F(ViewTest, HitsTrySelectedItemsLastFirstThenTheTopmost)
{
    // Three boxes over one another at grid (10, 10); the last placed is the topmost.
    CSchematicItem a(PlaceBox(t.root, 10, 10, 6, 6)), b(PlaceBox(t.root, 10, 10, 6, 6)),
        c(PlaceBox(t.root, 10, 10, 6, 6));
    // Each box covers pixels 80 to 128 on both axes, so this point lies in all three and only the
    // order of trying decides the hit.
    const PointF p(90, 90);
    CSchematicItem hit;
    ASSERT_TRUE(view.HitTest(p, &hit));
    EXPECT_EQ(hit, c);
    view.SetSelected(a, true);
    view.SetSelected(b, true);
    ASSERT_TRUE(view.HitTest(p, &hit));
    EXPECT_EQ(hit, b);
    view.SetSelected(a, true); // already selected: no change of order
    EXPECT_EQ(view.GetSelection().size(), 2u);
    // With b deselected, a still wins over c although it lies at the bottom, because selected
    // items are tried first.
    view.SetSelected(b, false);
    ASSERT_TRUE(view.HitTest(p, &hit));
    EXPECT_EQ(hit, a);
    // Rectangles hold [x, x + w).
    EXPECT_TRUE(view.HitTest(PointF(80, 80), &hit));
    // 128 is (10 + 6) * 8, the first pixel past the right edge.
    EXPECT_FALSE(view.HitTest(PointF(128, 100), &hit));
}

TEST_F(ViewTest, LabelsHitWithANameOrWhileCtrlIsHeld)
{
    viewtest::Box* box = PlaceBox(t.root, 10, 10, 6, 6);
    const CSchematicItem item(box);
    const RectF label = item.GetLabelRect(window.GetMeasuringGraphics(), 8);
    const PointF above(label.X + 2, label.Y + label.Height / 2);
    // The box starts at y = 80. The probe must lie above it, or a hit on the body would pass for a
    // hit on the label.
    ASSERT_LT(above.Y, 80);
    CSchematicItem hit;
    EXPECT_FALSE(view.HitTest(above, &hit));
    {
        viewtest::HeldKeys ctrl({false, true, false});
        EXPECT_TRUE(view.HitTest(above, &hit));
    }
    box->m_caption = "Gain";
    // Measured again, since the label's rectangle may change with the caption.
    const RectF named = item.GetLabelRect(window.GetMeasuringGraphics(), 8);
    EXPECT_TRUE(view.HitTest(PointF(named.X + 1, named.Y + 1), &hit));
    EXPECT_EQ(hit, item);
}

TEST_F(ViewTest, PanelOnlyModeSeesModulesOnly)
{
    // The fixture attached the view before this mode was set, so the hit test has to follow the
    // mode without a new attach.
    RunModeScope mode(kRunModePlugin);
    PlaceBox(t.root, 2, 2, 6, 6);
    auto* module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 20, 2));
    CSchematicItem hit;
    // The point is inside the plain box, which covers 16 to 64, yet panel-only mode passes over
    // it.
    EXPECT_FALSE(view.HitTest(PointF(30, 30), &hit));
    const RectF r = CSchematicItem(module).GetRect(8);
    ASSERT_TRUE(view.HitTest(PointF(r.X + 1, r.Y + 1), &hit));
    EXPECT_EQ(hit.GetInst(), module);
}

TEST_F(ViewTest, RubberBandsWorkBothWaysAndToggleWithAdd)
{
    // In pixels a spans 16 to 48 and b spans 80 to 112 across; both span 16 to 48 down.
    CSchematicItem a(PlaceBox(t.root, 2, 2, 4, 4)), b(PlaceBox(t.root, 10, 2, 4, 4));
    // Inside: edges may touch. Touching: strict overlap.
    view.SelectItemsInsideRect(RectF(16, 16, 32, 32), false);
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{a});
    // A band dragged up and to the left has a negative size; from (48, 48) it reaches back to (16,
    // 16), the same area as before.
    view.SelectItemsInsideRect(RectF(48, 48, -32, -32), false);
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{a});
    view.SelectItemsTouchingRect(RectF(0, 0, 200, 40), true); // a toggles off, b on
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{b});
    // This band runs from x = 48 to 80, sharing an edge with each box but overlapping neither.
    EXPECT_TRUE(view.GetItemsInRect(RectF(48, 16, 32, 32), false).empty());
    EXPECT_EQ(window.calls.back(), "ResetPanelEditArea");
    // Clicking empty space leaves the selection alone; a click without toggle selects one.
    view.SelectAt(500, 500, false);
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{b});
    view.SelectAt(20, 20, false);
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{a});
    view.SelectAt(90, 20, true);
    EXPECT_EQ(view.GetSelection(), (std::vector<CSchematicItem>{a, b}));
    view.SelectAt(20, 20, true);
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{b});
}

TEST_F(ViewTest, BoundsUniteItemsAndTheirLinks)
{
    CSchematicItem a(PlaceBox(t.root, 2, 2, 6, 6, 0, 1)), b(PlaceBox(t.root, 20, 30, 6, 6, 1, 0));
    // Joins output 0 of a to input 0 of b. The bend set next, at y = 480, lies far below both
    // boxes (b ends at 288), so it shows whether bounds include the link.
    CLink* link = a.CreateLink(0, b, 0, false);
    CSchematicLink(link).SetBendPoints({PointF(10 * 8, 60 * 8)}, 8);
    EXPECT_EQ(view.GetItemsBounds({}, true, true, true), RectF());
    // The flags match the next call, but with b absent from the list the link does not count and
    // the bare box remains.
    EXPECT_EQ(view.GetItemsBounds({a}, true, false, false), RectF(16, 16, 48, 48));
    const RectF both = view.GetItemsBounds({a, b}, true, false, false);
    EXPECT_GE(both.Y + both.Height, 60 * 8.0f); // the bend point
    view.SetSelected(a, true);
    // Here one selected end is enough for the link to count, unlike in GetItemsBounds above.
    EXPECT_EQ(view.GetSelectionLinks().size(), 1u);
    const RectF route = CSchematicLink(link).GetBounds(8);
    const RectF selected = view.GetSelectionRect(false, false, true);
    EXPECT_EQ(selected.X, 16);
    EXPECT_EQ(selected.Y, 16);
    EXPECT_EQ(selected.X + selected.Width, std::max(64.0f, route.X + route.Width));
    EXPECT_EQ(selected.Y + selected.Height, route.Y + route.Height);
    EXPECT_EQ(view.GetModuleLinks().size(), 1u);
}

TEST_F(ViewTest, TabCyclesThroughSynchronisedCopies)
{
    // A, B, C share module id 7 (B inside another module); Tab goes A, B, C, A.
    auto* a = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 2, 2));
    auto* holder = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 20, 2));
    auto* b = modeltest::Place(holder, new CInstCustom(&t.engine, holder, 2, 2));
    auto* c = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 40, 2));
    for (CInstCustom* m : {a, b, c})
        m->m_moduleId = 7;
    std::vector<CSchematicItem> copies;
    // The last argument decides whether the starting item itself is collected: three copies with
    // it, two without. The order is depth first, so b, inside the holder, comes before c.
    view.CollectSyncedModules(view.GetRootModule(), CSchematicItem(a), &copies, true);
    EXPECT_EQ(copies, (std::vector<CSchematicItem>{CSchematicItem(a), CSchematicItem(b),
                                                   CSchematicItem(c)}));
    copies.clear();
    view.CollectSyncedModules(view.GetRootModule(), CSchematicItem(a), &copies, false);
    EXPECT_EQ(copies.size(), 2u);

    view.SetSelected(CSchematicItem(a), true);
    struct Step
    {
        CInstCustom* selected;
        CInstCustom* inView;
        int index;
    };
    for (const Step& step : {Step{b, holder, 1}, Step{c, t.root, 2}, Step{a, t.root, 0}})
    {
        // An empty item makes the cycle start from the current selection. Reaching b also switches
        // the view to the holder, and the next step brings it back to the root.
        view.SelectNextLinked(CSchematicItem());
        EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{CSchematicItem(step.selected)});
        EXPECT_EQ(view.GetViewedModule(), step.inView);
        EXPECT_EQ(view.GetCycleIndex(), step.index);
        EXPECT_EQ(view.GetCycleCount(), 3);
    }
    // From a at index 0, stepping back wraps to c at index 2.
    view.SelectPreviousLinked(CSchematicItem());
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{CSchematicItem(c)});
    EXPECT_EQ(view.GetCycleIndex(), 2);
    view.ClearLinkNavigation();
}

TEST_F(ViewTest, NextAndPreviousComponentsWrapAndSkipTheItemItself)
{
    CSchematicItem a(PlaceBox(t.root, 2, 2, 4, 4)), b(PlaceBox(t.root, 20, 2, 4, 4));
    EXPECT_EQ(view.GetNextComponent(a), b);
    EXPECT_EQ(view.GetNextComponent(b), a);
    EXPECT_EQ(view.GetPreviousComponent(a), b);
    EXPECT_EQ(view.GetNextComponent(CSchematicItem()), CSchematicItem());
    CInstCustom* alone = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 40, 40));
    CSchematicItem inside(PlaceBox(alone, 2, 2, 4, 4));
    t.engine.SetViewedModule(alone);
    // The neighbours come from the module in view, where this box is alone, so wrapping round
    // finds no other item and the result is empty.
    EXPECT_EQ(view.GetNextComponent(inside), CSchematicItem());
}
