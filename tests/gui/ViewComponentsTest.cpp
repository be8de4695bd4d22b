// The view components: the scale and the section against a numpy transcription of their
// geometry (recording backend), their mouse, position, area and redraw conversions, the GUI
// items they report, the view area and view size outputs and the view resize; pictures of a
// scaled element at zooms 8 and 16.
#include "tests/gui/ViewChainSupport.h"

#include "catalogue/ComponentFactory.h"
#include "components/gui/CInstViewArea.h"
#include "components/gui/CInstViewResize.h"
#include "components/gui/CInstViewScale.h"
#include "components/gui/CInstViewSection.h"
#include "components/gui/CInstViewSize.h"
#include "schematic/CInstModuleGui.h"
#include "tests/gdiplus/PictureRig.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace modeltest;
using namespace viewtest;

namespace
{
// The device corners (x0 y0 x1 y1 of the two opposite corners) of the rectangle the item
// below filled, through the world transform it saw.
std::vector<double> DeviceCorners(const Below& b)
{
    // Takes the last draw pass, so the item must have been drawn with graphics at least once;
    // back() on an empty list is undefined. The six elements are read in GDI+ order: m[0] to m[3]
    // are the linear part, m[4] and m[5] the translation.
    const std::vector<float>& m = b.transforms.back();
    const float zoom = b.zooms.back(), ox = b.offsets.back().x, oy = b.offsets.back().y;
    // The same conversion from grid to world units that Below uses for its rectangle. It takes the
    // zoom and offset the item received, so it does not matter whether an element works through
    // the zoom or through the transform.
    const double wx[2] = {b.fillArea.x * zoom - ox, (b.fillArea.x + b.fillArea.width) * zoom - ox};
    const double wy[2] = {b.fillArea.y * zoom - oy, (b.fillArea.y + b.fillArea.height) * zoom - oy};
    std::vector<double> out;
    for (int i = 0; i < 2; ++i)
    {
        // For a scale of 2 at zoom 8 with no offset and an identity transform above, area {1, 1,
        // 2, 2} gives the corners (16, 16) and (48, 48).
        out.push_back(m[0] * wx[i] + m[2] * wy[i] + m[4]);
        out.push_back(m[1] * wx[i] + m[3] * wy[i] + m[5]);
    }
    return out;
}

// The geometry written out once more with numpy: the device corners of the item's area for
// each case "kind a b c d zoom ox oy m0..m5 ax ay aw ah" (kind 0: scale a; kind 1: section at
// (a, b) with size c, d), the world transform m being the one above the element.
const char* kOracle = R"PY(
import sys
import numpy as np
for line in sys.argv[1:]:
    v = [float(t) for t in line.split()]
    kind, a, b, c, d, zoom, ox, oy = v[:8]
    m = np.array([[v[8], v[10], v[12]], [v[9], v[11], v[13]], [0, 0, 1]])
    ax, ay, aw, ah = v[14:18]
    corners = np.array([[ax, ay], [ax + aw, ay + ah]])
    if kind == 0:
        s = abs(a) if a != 0 else 1.0
        world = corners * zoom * s - [ox, oy]
        dev = (m @ np.c_[world, np.ones(2)].T).T[:, :2]
    else:
        world = corners * zoom - [ox, oy]
        lin = m[:2, :2]
        dev = (lin @ world.T).T + m[:2, 2] + lin @ np.array([a * zoom, b * zoom])
    print(" ".join("%.4f" % x for x in dev.flatten()))
)PY";

// For a scale only a counts; for a section a and b are its position. The size fields c and d of
// the script have no member here and are written as zeros.
struct GeometryCase
{
    int kind;
    float a, b;
    float zoom, ox, oy;
    float m[6];
    Area area;
};
} // namespace

TEST(ViewComponents, ScaleAndSectionGeometryMatchesTheTranscription)
{
    // The second case has to give the same corners as the first, since only the magnitude of the
    // factor counts, and the third shows that factor 0 acts as 1. In the first section case the
    // near corner is 8 + 10 * 8 = 88 by 8 + 5 * 8 = 48. With the doubling transform above, x
    // becomes 2 * 8 + 2 * 3 * 8 + 100 = 164.
    const GeometryCase cases[] = {
        {0, 2, 0, 8, 0, 0, {1, 0, 0, 1, 0, 0}, {1, 1, 2, 2}},
        {0, -2, 0, 8, 0, 0, {1, 0, 0, 1, 0, 0}, {1, 1, 2, 2}},
        {0, 0, 0, 16, 3, 5, {1, 0, 0, 1, 0, 0}, {1, 1, 2, 2}},
        {0, 0.5f, 0, 8, 4, 2, {0, 1, -1, 0, 40, 7}, {2, 3, 4, 1}},
        {1, 10, 5, 8, 0, 0, {1, 0, 0, 1, 0, 0}, {1, 1, 2, 2}},
        {1, 10, 5, 16, 6, 2, {1, 0, 0, 1, 0, 0}, {0, 0, 1, 1}},
        // a scale and a turn above the section: the offset is scaled and turned, and the
        // translation above is added once, not scaled again
        {1, 3, 4, 8, 0, 0, {2, 0, 0, 2, 100, 50}, {1, 1, 2, 2}},
        {1, 3, 4, 8, 1, 1, {0, 2, -2, 0, 100, 50}, {1, 2, 3, 4}},
    };
    std::vector<std::string> args;
    std::vector<std::vector<double>> actual;
    for (const GeometryCase& c : cases)
    {
        // A new rig per case, so the item has seen exactly one draw pass when its transforms are
        // counted.
        Rig r;
        if (c.kind == 0)
            r.Build<CInstViewScale>(CInstViewScale::kTypeId, {c.a});
        else
            r.Build<CInstViewSection>(CInstViewSection::kTypeId, {c.a, c.b});
        r.below->fill = true;
        r.below->fillArea = c.area;
        Gdiplus::GraphicsRecording rec;
        std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
        Gdiplus::Matrix above(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]);
        // Set before the draw, because the element has to combine its own geometry with whatever
        // transform it finds.
        g->SetTransform(&above);
        r.element->L2R_Draw(r.element->NewStamp(), g.get(), c.ox, c.oy, c.zoom, 0, nullptr);
        ASSERT_EQ(r.below->transforms.size(), 1u);
        actual.push_back(DeviceCorners(*r.below));
        // the world transform is back as it was
        Gdiplus::Matrix after;
        // The elements are compared exactly and not within a tolerance, so a transform that comes
        // back with rounding errors fails as well.
        g->GetTransform(&after);
        float e[6];
        after.GetElements(e);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(e[i], c.m[i]);
        char line[256];
        // The script reads these 18 numbers by position, so the order here and the indices there
        // have to change together.
        std::snprintf(line, sizeof line, "%d %g %g 0 0 %g %g %g %g %g %g %g %g %g %g %g %g %g",
                      c.kind, c.a, c.b, c.zoom, c.ox, c.oy, c.m[0], c.m[1], c.m[2], c.m[3], c.m[4],
                      c.m[5], c.area.x, c.area.y, c.area.width, c.area.height);
        args.push_back(line);
    }
    // Called once after the loop, so Python starts a single time for all cases.
    ExpectMatchesOracle(kOracle, args, actual);
}

// The factor is -2, so every result also shows that the sign is dropped. Positions and areas on
// their way down are divided by 2, rectangles on their way up are multiplied by 2.
TEST(ViewComponents, ScaleConvertsEverythingThatCrossesIt)
{
    Rig r;
    auto* scale = r.Build<CInstViewScale>(CInstViewScale::kTypeId, {-2});
    r.above->area = Area{4, 6, 40, 30};
    // The outer area {4, 6, 40, 30} is halved in position and size.
    const ViewArea* a = r.below->ViewAreaAbove();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, 2);
    EXPECT_EQ(a->y, 3);
    EXPECT_EQ(a->width, 20);
    EXPECT_EQ(a->height, 15);
    CMouseEventInfo click(kMouseLeftDown, 10, 4, 8);
    scale->L2R_MouseEvent(1, &click, 0);
    ASSERT_EQ(r.below->events.size(), 1u);
    EXPECT_EQ(r.below->events[0].x, 5);
    EXPECT_EQ(r.below->events[0].y, 2);
    EXPECT_EQ(click.m_x, 10); // put back
    Gdiplus::PointF p(6, 8);
    EXPECT_NE(scale->L2R_GetMousePositionInfo(2, &p, 0), nullptr);
    EXPECT_EQ(r.below->points[0].x, 3);
    // The caller's point still holds the outer value, although the item below was asked about (3,
    // 4).
    EXPECT_EQ(p.X, 6);
    r.below->InvalidateRect(Gdiplus::RectF(1, 2, 3, 4));
    EXPECT_EQ(r.above->rects.back(), Gdiplus::RectF(2, 4, 6, 8));
    Gdiplus::RectF w(1, 1, 2, 2);
    // The rectangle and the zoom both grow by the factor: (1, 1, 2, 2) at zoom 8 goes up as (2, 2,
    // 4, 4) at zoom 16.
    scale->R2L_GetWndArea(3, &w, 8, 0);
    EXPECT_EQ(r.above->wndRects.back(), Gdiplus::RectF(2, 2, 4, 4));
    EXPECT_EQ(r.above->wndZooms.back(), 16);
    // The caller's rectangle must be unchanged after the call, although a scaled one went up.
    EXPECT_EQ(w, Gdiplus::RectF(1, 1, 2, 2));
    // Triggers the factor input through its link, as a changed source would. A new factor affects
    // everything below, so a redraw of the whole view is asked for, not of a rectangle.
    r.sources[0]->m_outputs[0]->L2R_TriggerId(r.sources[0]->NewStamp());
    EXPECT_EQ(r.above->log.back(), "invalidate");
    // With no area above, the scale has nothing to convert and must pass the null on.
    r.above->hasArea = false;
    EXPECT_EQ(r.below->ViewAreaAbove(), nullptr);
}

TEST(ViewComponents, SectionMovesMouseAndLimitsPositionQueries)
{
    {
        Rig r;
        auto* section = r.Build<CInstViewSection>(CInstViewSection::kTypeId, {10, 5});
        // The section's position is subtracted: (12 - 10, 6 - 5) = (2, 1). Afterwards the event
        // holds the outer coordinates again.
        CMouseEventInfo click(kMouseLeftDown, 12, 6, 8);
        section->L2R_MouseEvent(1, &click, 0);
        ASSERT_EQ(r.below->events.size(), 1u);
        EXPECT_EQ(r.below->events[0].x, 2);
        EXPECT_EQ(r.below->events[0].y, 1);
        EXPECT_EQ(click.m_x, 12);
        // x = 9 lies left of the section's edge at 10, so the query is answered with null.
        Gdiplus::PointF outside(9, 6);
        EXPECT_EQ(section->L2R_GetMousePositionInfo(2, &outside, 0), nullptr);
        Gdiplus::PointF inside(11, 6);
        EXPECT_NE(section->L2R_GetMousePositionInfo(3, &inside, 0), nullptr);
        EXPECT_EQ(r.below->points.back().x, 1);
    }
    {
        Rig r; // width 4: a query at inner x 4.5 misses, a mouse event there goes on
        auto* section = r.Build<CInstViewSection>(CInstViewSection::kTypeId, {10, 5, 4});
        // 14.5 - 10 = 4.5 lies beyond the width of 4.
        Gdiplus::PointF p(14.5f, 6);
        EXPECT_EQ(section->L2R_GetMousePositionInfo(1, &p, 0), nullptr);
        CMouseEventInfo click(kMouseLeftDown, 14.5f, 6, 8);
        section->L2R_MouseEvent(2, &click, 0);
        // Position queries are limited to the section, mouse events are not.
        EXPECT_EQ(r.below->events.size(), 1u);
    }
}

TEST(ViewComponents, SectionAreasAndRedrawsGoUpIntoTheOuterFrame)
{
    Rig r;
    // Input 3 is the width. Input 4, the height, stays unlinked, so the height comes from the view
    // above.
    auto* section = r.Build<CInstViewSection>(CInstViewSection::kTypeId, {10, 5, 4, kUnlinked});
    r.above->area = Area{0, 0, 40, 30};
    const ViewArea* a = r.below->ViewAreaAbove();
    ASSERT_NE(a, nullptr);
    // Inside the section the area starts at 0; its position in the outer frame does not show here.
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(a->width, 4); // the smaller of the size input and the view
    EXPECT_EQ(a->height, 30);
    // The position is added, (1 + 10, 1 + 5), and the width of 6 is held to the section's 4. The
    // height of 2 is below the limit and stays.
    r.below->InvalidateRect(Gdiplus::RectF(1, 1, 6, 2));
    EXPECT_EQ(r.above->rects.back(), Gdiplus::RectF(11, 6, 4, 2));
    Gdiplus::RectF w(0, 0, 2, 2);
    section->R2L_GetWndArea(1, &w, 16, 0);
    // A window area is only moved. Unlike a scale, a section leaves the zoom alone.
    EXPECT_EQ(r.above->wndRects.back(), Gdiplus::RectF(10, 5, 2, 2));
    EXPECT_EQ(r.above->wndZooms.back(), 16);
}

TEST(ViewComponents, SectionCutsTheRepaintRectangleAndNeedsAView)
{
    // With repaint false the draw call gets a null rectangle and the in member is not used.
    struct Case
    {
        std::vector<float> inputs;
        bool repaint;
        Gdiplus::RectF in;
        Gdiplus::RectF expected;
    };
    // The section's position is taken off in world units, 10 * 8 = 80 and 5 * 8 = 40. Without a
    // repaint rectangle the size is the section's own: the view's 40 by 30 gives 320 by 240, the
    // linked 4 by 3 gives 32 by 24. In the third case the bottom edge is 24 - 40 = -16, so the
    // height becomes -16 - 10 = -26; a negative size is passed on as it is. The last two
    // rectangles end before the section's edges and are only moved, by 8.
    const Case cases[] = {
        {{10, 5}, false, {}, {-80, -40, 320, 240}},
        {{10, 5, 4, 3}, false, {}, {-80, -40, 32, 24}},
        // (100, 50, 60, 30) moved by -(80, 40), cut at the section's right edge 32 - 80
        {{10, 5, 4, 3}, true, {100, 50, 60, 30}, {20, 10, -68, -26}},
        {{1, 1}, true, {0, 0, 100, 100}, {-8, -8, 100, 100}},
        {{1, 1}, true, {20, 20, 10, 10}, {12, 12, 10, 10}},
    };
    for (const Case& c : cases)
    {
        Rig r;
        r.Build<CInstViewSection>(CInstViewSection::kTypeId, c.inputs);
        Gdiplus::GraphicsRecording rec;
        std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
        r.element->L2R_Draw(r.element->NewStamp(), g.get(), 0, 0, 8, 0,
                            c.repaint ? &c.in : nullptr);
        ASSERT_EQ(r.below->repaint.size(), 1u);
        EXPECT_EQ(r.below->repaint[0], c.expected);
        // rfind with start position 0 tests for a prefix, so this looks at whether the first
        // recorded call is a SetClip.
        EXPECT_TRUE(rec.calls.empty() || rec.calls[0].rfind("SetClip", 0) != 0); // no clip
    }
    Rig none;
    none.Build<CInstViewSection>(CInstViewSection::kTypeId, {1, 1});
    // Without a view area there is no size to fall back on, and the draw must not reach the item
    // at all.
    none.above->hasArea = false;
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
    none.element->L2R_Draw(1, g.get(), 0, 0, 8, 0, nullptr);
    EXPECT_TRUE(none.below->repaint.empty());
}

// The real components replace the hand-written transforms of the ViewChain test, with the same
// numbers: a section at (10, 5) inside a scale of 2.
TEST(ViewComponents, GuiItemsCarryTheTransformsInnermostFirst)
{
    TestEngine t;
    auto* above = Place(t.root, new Above(t.root));
    auto* scale = Make<CInstViewScale>(t, CInstViewScale::kTypeId);
    auto* section = Make<CInstViewSection>(t, CInstViewSection::kTypeId);
    auto* below = Place(t.root, new Below(t.root));
    auto* two = Place(t.root, new Value(t.root, 2));
    auto* ten = Place(t.root, new Value(t.root, 10));
    auto* five = Place(t.root, new Value(t.root, 5));
    Wire(t.root, above, 0, scale, 0);
    Wire(t.root, scale, 0, section, 0);
    Wire(t.root, section, 0, below, 0);
    // Input 0 of both elements is the view, so the factor is input 1 of the scale, and the
    // position is inputs 1 and 2 of the section.
    Wire(t.root, two, 0, scale, 1);
    Wire(t.root, ten, 0, section, 1);
    Wire(t.root, five, 0, section, 2);
    GuiItemList items;
    // Starts at the top view's output, as the item list has to pass both elements before the item
    // below fills it.
    above->m_outputs[0]->L2R_GetGuiItems(above->NewStamp(), &items);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].transforms.size(), 2u);
    // The record stores interface pointers, so each component is converted to the interface before
    // the comparison. The section comes first because it is nearest to the item.
    EXPECT_EQ(items[0].transforms[0], static_cast<IGuiItemTransform*>(section));
    EXPECT_EQ(items[0].transforms[1], static_cast<IGuiItemTransform*>(scale));
    // The section moves first and the scale follows: (1 + 10) * 2 = 22 and (1 + 5) * 2 = 12.
    const Area outer = items[0].ToOuter(Area{1, 1, 2, 3});
    EXPECT_EQ(outer.x, 22);
    EXPECT_EQ(outer.y, 12);
    EXPECT_EQ(outer.width, 4);
    EXPECT_EQ(outer.height, 6);
    const Area back = items[0].ToInner(outer);
    EXPECT_EQ(back.x, 1);
    EXPECT_EQ(back.height, 3);
}

// A section sits between the view and the two components, so they have to report the area as the
// section passes it on, not the one of the outermost view.
TEST(ViewComponents, ViewAreaAndSizeReportTheViewAndEndTheChain)
{
    TestEngine t;
    auto* above = Place(t.root, new Above(t.root));
    auto* section = Make<CInstViewSection>(t, CInstViewSection::kTypeId);
    auto* area = Make<CInstViewArea>(t, CInstViewArea::kTypeId);
    auto* size = Make<CInstViewSize>(t, CInstViewSize::kTypeId);
    auto* ten = Place(t.root, new Value(t.root, 10));
    auto* five = Place(t.root, new Value(t.root, 5));
    auto* areaSink = Place(t.root, new TestSink(t.root, kArea));
    auto* widthSink = Place(t.root, new TestSink(t.root));
    auto* heightSink = Place(t.root, new TestSink(t.root));
    Wire(t.root, above, 0, section, 0);
    Wire(t.root, ten, 0, section, 1);
    Wire(t.root, five, 0, section, 2);
    // Both components hang on the same section output, so one call from above has to reach each of
    // them.
    Wire(t.root, section, 0, area, 0);
    Wire(t.root, section, 0, size, 0);
    Wire(t.root, area, 0, areaSink, 0);
    Wire(t.root, size, 0, widthSink, 0);
    Wire(t.root, size, 1, heightSink, 0);
    // The outer position (3, 4) must not come through: the section answers with its own origin (0,
    // 0), and with no size linked it takes the view's 40 by 30.
    above->area = Area{3, 4, 40, 30};
    const AreaValue* a = areaSink->m_inputs[0]->R2L_GetArea(areaSink->Stamp());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(a->y, 0);
    EXPECT_EQ(a->width, 40);
    EXPECT_EQ(a->height, 30);
    EXPECT_EQ(widthSink->PullFloat(), 40);
    EXPECT_EQ(heightSink->PullFloat(), 30);
    // The change notice travels down the view chain and leaves as a trigger on the value outputs.
    // The size component has to trigger both of its outputs, and every sink must get exactly one
    // trigger.
    above->m_outputs[0]->L2R_ViewAreaChanged(above->NewStamp());
    EXPECT_EQ(areaSink->triggers, 1);
    EXPECT_EQ(widthSink->triggers, 1);
    EXPECT_EQ(heightSink->triggers, 1);
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
    above->m_outputs[0]->L2R_Draw(above->NewStamp(), g.get(), 0, 0, 8, nullptr); // no crash
    // Without a view the size component answers 0 on both outputs, while the area component
    // answers null.
    auto* lone = Make<CInstViewSize>(t, CInstViewSize::kTypeId);
    EXPECT_EQ(lone->R2L_GetFloat(1, 0), 0);
    EXPECT_EQ(lone->R2L_GetFloat(1, 1), 0);
    auto* loneArea = Make<CInstViewArea>(t, CInstViewArea::kTypeId);
    EXPECT_EQ(loneArea->R2L_GetArea(1, 0), nullptr);
}

TEST(ViewComponents, ViewResizeSetsTheModuleGuiSize)
{
    Rig r;
    // Inputs 1 and 2 carry the new width and height; input 3 is the trigger that applies them.
    auto* resize = r.Build<CInstViewResize>(CInstViewResize::kTypeId, {26, 13});
    resize->L2R_TriggerId(1, 3); // no module GUI above: nothing
    // The exact comparison also shows that building the rig sent nothing up and that the trigger
    // did no more than ask for the module GUI.
    EXPECT_EQ(r.above->log, (std::vector<std::string>{"moduleGui"}));

    auto* module = Place(r.t.root, new CInstCustom(&r.t.engine, r.t.root, 10, 4));
    auto* gui = Place(
        module, static_cast<CInstModuleGui*>(CreateComponent(module, 1191, &r.t.engine, 2, 2)));
    gui->SetViewRect(true, Gdiplus::RectF(3, 2, 20, 10));
    // The module GUI is not wired into the chain. The view above simply names it in its answer,
    // which is all the resize component needs.
    r.above->gui = gui;
    resize->L2R_TriggerId(2, 1); // other inputs do nothing
    EXPECT_EQ(gui->GetViewRect(), Gdiplus::RectF(3, 2, 20, 10));
    // Only the size changes to 26 by 13; the position (3, 2) has to stay.
    resize->L2R_TriggerId(3, 3);
    EXPECT_EQ(gui->GetViewRect(), Gdiplus::RectF(3, 2, 26, 13));
    EXPECT_FALSE(resize->TriggersOnInput(3));
}

TEST(ViewComponents, ScaledElementPictures)
{
    // The same element at two zooms, so an error in how factor and zoom combine cannot hide behind
    // a single picture.
    for (float zoom : {8.0f, 16.0f})
    {
        Rig r;
        r.Build<CInstViewScale>(CInstViewScale::kTypeId, {2});
        r.below->fill = true;
        // The scale of 2 turns the span from 1 to 3 into 2 to 6 grid units, which is pixels 16 to
        // 48 of the canvas's 64 at zoom 8.
        r.below->fillArea = Area{1, 1, 2, 2};
        r.below->colour = 0xFF2060C0;
        rig::Canvas canvas(int(8 * zoom), int(8 * zoom));
        r.element->L2R_Draw(r.element->NewStamp(), &canvas.g, 0, 0, zoom, 0, nullptr);
        // Whole numbers are needed for the pixel rectangle and for the picture's name, for example
        // view_scale_z8; each zoom has its own picture.
        const int z = int(zoom);
        EXPECT_EQ(canvas.Ink(), Gdiplus::Rect(2 * z, 2 * z, 6 * z, 6 * z)) << zoom;
        rig::ExpectGolden(canvas, "view_scale_z" + std::to_string(z));
    }
}
