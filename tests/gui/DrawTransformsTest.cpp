// Rotation, scaling, clipping and repetition in the draw chain: the rotation's geometry on
// the recording backend against a numpy transcription, its mouse and redraw conversions; the
// draw scale; the clip modes as 16 x 16 masks against numpy boolean algebra, restored after
// the pass; the loop's passes; pictures at zooms 8 and 16.
#include "tests/gui/ViewChainSupport.h"

#include "catalogue/ComponentFactory.h"
#include "components/gui/CInstDrawClip.h"
#include "components/gui/CInstDrawLoop.h"
#include "components/gui/CInstDrawRotate.h"
#include "components/gui/CInstDrawScale.h"
#include "tests/gdiplus/PictureRig.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace modeltest;
using namespace viewtest;

namespace
{
// The six elements come in the order m11, m12, m21, m22, dx, dy; as a vector they compare in one
// step.
std::vector<float> TransformAfter(Gdiplus::Graphics& g)
{
    Gdiplus::Matrix m;
    g.GetTransform(&m);
    float e[6];
    m.GetElements(e);
    return std::vector<float>(e, e + 6);
}

// Device ends of the line the item below drew, through the transform it saw.
std::vector<double> LineEnds(const Below& b)
{
    // The last entries belong to the most recent draw, which is the one whose line is stored.
    const std::vector<float>& m = b.transforms.back();
    const float z = b.zooms.back(), ox = b.offsets.back().x, oy = b.offsets.back().y;
    std::vector<double> out;
    for (Gdiplus::PointF p : {b.lineFrom, b.lineTo})
    {
        // Units become world coordinates by the zoom and then the offsets: x 5 at zoom 8 with
        // offset 4 is 36. Only after that does the transform apply.
        const double wx = p.X * z - ox, wy = p.Y * z - oy;
        out.push_back(m[0] * wx + m[2] * wy + m[4]);
        out.push_back(m[1] * wx + m[3] * wy + m[5]);
    }
    return out;
}

// The rotation written out with numpy: the turning point is the centre through the transform
// above, less the offsets; the line's world ends go through the transform above and then turn
// about that point. Each case: "cx cy angle zoom ox oy m0..m5 x1 y1 x2 y2".
const char* kRotationOracle = R"PY(
import sys
import numpy as np
for line in sys.argv[1:]:
    v = [float(t) for t in line.split()]
    cx, cy, angle, zoom, ox, oy = v[:6]
    m = np.array([[v[6], v[8], v[10]], [v[7], v[9], v[11]], [0, 0, 1]])
    ends = np.array(v[12:16]).reshape(2, 2)
    p = (m @ [cx * zoom, cy * zoom, 1])[:2] - [ox, oy]
    a = np.radians(angle)
    r = np.array([[np.cos(a), -np.sin(a)], [np.sin(a), np.cos(a)]])
    world = ends * zoom - [ox, oy]
    dev = (m @ np.c_[world, np.ones(2)].T).T[:, :2]
    turned = (r @ (dev - p).T).T + p
    print(" ".join("%.4f" % x for x in turned.flatten()))
)PY";
} // namespace

// Each case sends one draw through the rotation and works out where the line of the item below
// lands on the device. The transform above, zoom and offsets vary as well, because the turning
// point has to be taken through all of them.
TEST(DrawTransforms, RotationGeometryMatchesTheTranscription)
{
    struct Case
    {
        float cx, cy, angle, zoom, ox, oy;
        float m[6];
        Gdiplus::PointF from, to;
    };
    // The fourth case doubles and shifts the picture above the rotation. In the last one the
    // transform above is itself a quarter turn, which sends (x, y) to (50 - y, x), so applying the
    // two in the wrong frame would show.
    const Case cases[] = {
        {5, 5, 90, 8, 0, 0, {1, 0, 0, 1, 0, 0}, {5, 5}, {10, 5}}, // lands on (40,40)-(40,80)
        {5, 5, 90, 16, 0, 0, {1, 0, 0, 1, 0, 0}, {5, 5}, {10, 5}},
        {2, 3, 30, 8, 4, 6, {1, 0, 0, 1, 0, 0}, {1, 1}, {6, 2}},
        {2, 3, -45, 8, 0, 0, {2, 0, 0, 2, 10, 20}, {0, 0}, {4, 4}},
        {0, 0, 180, 8, 1, 2, {0, 1, -1, 0, 50, 0}, {1, 2}, {3, 1}},
    };
    std::vector<std::string> args;
    std::vector<std::vector<double>> actual;
    for (const Case& c : cases)
    {
        Rig r;
        // The list fills the element's value inputs in order: centre x, centre y, angle in
        // degrees.
        r.Build<CInstDrawRotate>(CInstDrawRotate::kTypeId, {c.cx, c.cy, c.angle});
        r.below->line = true;
        r.below->lineFrom = c.from;
        r.below->lineTo = c.to;
        Gdiplus::GraphicsRecording rec;
        std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
        Gdiplus::Matrix above(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]);
        g->SetTransform(&above);
        r.element->L2R_Draw(r.element->NewStamp(), g.get(), c.ox, c.oy, c.zoom, 0, nullptr);
        actual.push_back(LineEnds(*r.below));
        EXPECT_EQ(TransformAfter(*g), std::vector<float>(c.m, c.m + 6)); // put back
        // Sixteen numbers in the order the script unpacks them. In %g form each takes at most
        // about a dozen characters, so 256 is enough.
        char line[256];
        std::snprintf(line, sizeof line, "%g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g", c.cx,
                      c.cy, c.angle, c.zoom, c.ox, c.oy, c.m[0], c.m[1], c.m[2], c.m[3], c.m[4],
                      c.m[5], c.from.X, c.from.Y, c.to.X, c.to.Y);
        args.push_back(line);
    }
    // The first case is also checked without the script: the centre (5, 5) lands on (40, 40), and
    // the end that was 40 pixels to its right ends up 40 pixels below it, since y grows downwards.
    EXPECT_NEAR(actual[0][0], 40, 1e-3);
    EXPECT_NEAR(actual[0][1], 40, 1e-3);
    EXPECT_NEAR(actual[0][2], 40, 1e-3);
    EXPECT_NEAR(actual[0][3], 80, 1e-3);
    ExpectMatchesOracle(kRotationOracle, args, actual);
}

// Mouse positions go down the chain and are turned backwards; redraw rectangles come up from below
// and are turned forwards.
TEST(DrawTransforms, RotationTurnsMouseAndRedrawsIntoTheirFrames)
{
    Rig r;
    auto* rotate = r.Build<CInstDrawRotate>(CInstDrawRotate::kTypeId, {5, 5, 90});
    CMouseEventInfo click(kMouseLeftDown, 5, 10, 8);
    rotate->L2R_MouseEvent(1, &click, 0);
    ASSERT_EQ(r.below->events.size(), 1u);
    // The click is (0, 5) away from the centre. Undoing a quarter turn makes that (5, 0), so the
    // item below sees (10, 5).
    EXPECT_NEAR(r.below->events[0].x, 10, 1e-4);
    EXPECT_NEAR(r.below->events[0].y, 5, 1e-4);
    EXPECT_EQ(click.m_x, 5); // put back
    EXPECT_EQ(click.m_y, 10);
    Gdiplus::PointF q(5, 10);
    // The hover query takes the same way down and must bring back the answer of the item below.
    EXPECT_NE(rotate->L2R_GetMousePositionInfo(2, &q, 0), nullptr);
    EXPECT_NEAR(r.below->points[0].x, 10, 1e-4);
    EXPECT_EQ(q.Y, 10);
    // the centre itself stays put (it has no direction to turn)
    CMouseEventInfo atCentre(kMouseLeftDown, 5, 5, 8);
    rotate->L2R_MouseEvent(3, &atCentre, 0);
    // Compared exactly, unlike the points above: the centre must come through without any
    // rounding.
    EXPECT_EQ(r.below->events[1].x, 5);
    EXPECT_EQ(r.below->events[1].y, 5);
    r.below->InvalidateRect(Gdiplus::RectF(6, 5, 2, 1));
    ASSERT_EQ(r.above->rects.size(), 1u);
    const Gdiplus::RectF up = r.above->rects[0];
    // Measured from the centre, the rectangle spans x 1 to 3 and y 0 to 1. After the quarter turn
    // it spans x -1 to 0 and y 1 to 3, which is (4, 6) with width and height exchanged.
    EXPECT_NEAR(up.X, 4, 1e-4);
    EXPECT_NEAR(up.Y, 6, 1e-4);
    EXPECT_NEAR(up.Width, 1, 1e-4);
    EXPECT_NEAR(up.Height, 2, 1e-4);
}

TEST(DrawTransforms, DrawScaleAppendsAndDropsRectangleRequests)
{
    Rig r;
    auto* scale = r.Build<CInstDrawScale>(CInstDrawScale::kTypeId, {2, 3});
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
    // The translation makes the order of the two matrices visible: appended scaling turns (10, 20)
    // into (20, 60), while prepended scaling would leave it alone.
    Gdiplus::Matrix above(1, 0, 0, 1, 10, 20);
    g->SetTransform(&above);
    scale->L2R_Draw(1, g.get(), 0, 0, 8, 0, nullptr);
    // appended: the translation above is scaled too (about the device origin)
    EXPECT_EQ(r.below->transforms[0], (std::vector<float>{2, 0, 0, 3, 20, 60}));
    EXPECT_EQ(TransformAfter(*g), (std::vector<float>{1, 0, 0, 1, 10, 20}));
    // The scale lives in the transform only; the zoom handed down stays as it was, otherwise the
    // picture would be scaled twice.
    EXPECT_EQ(r.below->zooms[0], 8);
    CMouseEventInfo click(kMouseLeftDown, 4, 9, 8);
    scale->L2R_MouseEvent(2, &click, 0);
    // Positions are divided by the factor of their own axis: 4 / 2 = 2 and 9 / 3 = 3.
    EXPECT_EQ(r.below->events[0].x, 2);
    EXPECT_EQ(r.below->events[0].y, 3);
    EXPECT_EQ(click.m_x, 4);
    Gdiplus::PointF p(6, 6);
    scale->L2R_GetMousePositionInfo(3, &p, 0);
    EXPECT_EQ(r.below->points[0].x, 3);
    EXPECT_EQ(r.below->points[0].y, 2);
    // A redraw request for a rectangle stops at the scale element, whereas the request without a
    // rectangle below still goes up.
    r.below->InvalidateRect(Gdiplus::RectF(1, 1, 1, 1));
    EXPECT_TRUE(r.above->rects.empty());
    scale->R2L_Invalidate(4, 0);
    EXPECT_EQ(r.above->log.back(), "invalidate");
}

namespace
{
// The masks written out with numpy: A the clip before (device box 0..10 x 0..10), B the
// clip element's rectangle at zoom 2 from area (3, 3, 4, 4): pixels 6..14. One mask of 256
// digits per mode given.
const char* kClipOracle = R"PY(
import sys
import numpy as np
y, x = np.mgrid[0:16, 0:16] + 0.5
a = (x < 10) & (y < 10)
b = (x >= 6) & (x < 14) & (y >= 6) & (y < 14)
for mode in map(int, sys.argv[1:]):
    if mode <= 0: m = a & b
    elif mode == 1: m = a | b
    elif mode == 2: m = b & ~a
    elif mode == 3: m = a & ~b
    else: m = a ^ b
    print("".join("1" if v else "0" for v in m.flatten()))
)PY";

// One digit per pixel, row by row, sampled at pixel centres. The script uses the same order and
// the same half-pixel shift, so the strings compare directly and no sample falls on an edge.
std::string Mask(const Gdiplus::Graphics& g)
{
    std::string out;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            out += g.IsVisible(x + 0.5f, y + 0.5f) ? '1' : '0';
    return out;
}
} // namespace

// The modes outside 0 to 4 are covered too: -1 has to act like 0, and 7 like 4.
TEST(DrawTransforms, ClipModesCombineAsMasksAndThePassRestoresTheClip)
{
    const int modes[] = {-1, 0, 1, 2, 3, 4, 7};
    std::vector<std::string> args, inside;
    for (int mode : modes)
    {
        TestEngine t;
        auto* above = Place(t.root, new Above(t.root));
        auto* clip = Make<CInstDrawClip>(t, CInstDrawClip::kTypeId);
        auto* first = Place(t.root, new Below(t.root));
        auto* after = Place(t.root, new Below(t.root)); // linked after the clip element
        auto* area = Place(t.root, new AreaSource(t.root, Area{3, 3, 4, 4}));
        auto* m = Place(t.root, new Value(t.root, float(mode), kConnectorTypeInt));
        // The wiring order counts. The second item is drawn once the clip element is done but
        // still inside the same pass, so its mask shows whether the clip was put back at once and
        // not merely by the end.
        Wire(t.root, above, 0, clip, 0);
        Wire(t.root, above, 0, after, 0);
        Wire(t.root, clip, 0, first, 0);
        Wire(t.root, area, 0, clip, 1);
        Wire(t.root, m, 0, clip, 2);
        Gdiplus::GraphicsRecording rec;
        std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec, 16, 16));
        // This square covers pixels 0 to 10 and the element's area covers 6 to 14, so they overlap
        // in 4 by 4 pixels. Intersecting leaves 16 pixels and uniting gives 100 + 64 - 16 = 148.
        g->SetClip(Gdiplus::RectF(0, 0, 10, 10));
        const std::string before = Mask(*g);
        std::string seenAfter;
        // The combined clip exists only while the item below draws, so its mask has to be taken
        // from within that draw.
        first->onDraw = [&] { inside.push_back(Mask(*g)); };
        after->onDraw = [&] { seenAfter = Mask(*g); };
        above->m_outputs[0]->L2R_Draw(above->NewStamp(), g.get(), 0, 0, 2, nullptr);
        EXPECT_EQ(Mask(*g), before) << mode;
        EXPECT_EQ(seenAfter, before) << mode;
        args.push_back(std::to_string(mode));
    }
    // One Python run answers all modes, one line each, in the order in which the masks were
    // collected.
    std::istringstream expected(utilstest::RunPython(kClipOracle, args));
    for (size_t i = 0; i < inside.size(); ++i)
    {
        std::string e;
        ASSERT_TRUE(expected >> e);
        EXPECT_EQ(inside[i], e) << "mode " << modes[i];
    }
    // The loop above goes by the masks collected, so a mode whose item was never drawn, or drawn
    // twice, shows in this count.
    ASSERT_EQ(inside.size(), std::size(modes));
}

TEST(DrawTransforms, ClipWithoutAreaPassesUnchanged)
{
    TestEngine t;
    auto* clip = Make<CInstDrawClip>(t, CInstDrawClip::kTypeId);
    auto* below = Place(t.root, new Below(t.root));
    auto* area = Place(t.root, new AreaSource(t.root));
    // The link is there but its source answers with no area, which is a different case from an
    // unlinked input.
    area->none = true;
    Wire(t.root, clip, 0, below, 0);
    Wire(t.root, area, 0, clip, 1);
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec, 16, 16));
    clip->L2R_Draw(5, g.get(), 0, 0, 8, 0, nullptr);
    EXPECT_EQ(below->log, (std::vector<std::string>{"draw"}));
    EXPECT_EQ(area->pulls, 1);
    // The item below is asked for neither a line nor a fill, so an entry here could only come from
    // the clip element.
    EXPECT_TRUE(rec.calls.empty());
}

// The loop counts from start by step and leaves out the end: 0, 1, 3 draws at 0, 1 and 2. Each
// pass sets the value, triggers the value output and draws the items below.
TEST(DrawTransforms, LoopDrawsOncePerValue)
{
    struct Case
    {
        float start, step, end;
        int passes;
        float last;
    };
    // A zero step or a start at or past the end gives no pass, and the value then reads 0 even for
    // a start of 5. With step -1 the end is never reached; the loop stops after 1001 passes, at
    // -1000.
    const Case cases[] = {
        {0, 1, 3, 3, 2}, {0, 0, 3, 0, 0}, {0, -1, 1, 1001, -1000},
        {3, 1, 3, 0, 0}, {5, 1, 3, 0, 0}, {0, 0.5f, 2, 4, 1.5f},
    };
    for (const Case& c : cases)
    {
        Rig r;
        auto* loop = r.Build<CInstDrawLoop>(CInstDrawLoop::kTypeId, {c.start, c.step, c.end});
        auto* sink = Place(r.t.root, new TestSink(r.t.root));
        Wire(r.t.root, loop, 1, sink, 0);
        std::vector<float> seen;
        // Reads the value in the middle of the pass, as an item that takes its position from the
        // loop would.
        r.below->onDraw = [&] { seen.push_back(loop->R2L_GetFloat(0, 1)); };
        // There is no graphics object at all: the loop only hands the pointer on, and the item
        // below has nothing to draw.
        loop->L2R_Draw(7, nullptr, 0, 0, 8, 0, nullptr);
        ASSERT_EQ(int(seen.size()), c.passes) << c.start << " " << c.step;
        EXPECT_EQ(sink->triggers, c.passes);
        EXPECT_EQ(loop->R2L_GetFloat(0, 0), c.last);
        // Only the first case has three passes, so its full sequence can be written out here.
        if (c.passes == 3)
            EXPECT_EQ(seen, (std::vector<float>{0, 1, 2}));
        for (uint32_t s : r.below->stamps)
            EXPECT_EQ(s, 7u); // every pass with the pass's own stamp
    }
}

TEST(DrawTransforms, Pictures)
{
    for (float zoom : {8.0f, 16.0f})
    {
        const int z = int(zoom);
        {
            Rig r;
            r.Build<CInstDrawRotate>(CInstDrawRotate::kTypeId, {5, 5, 90});
            r.below->line = true;
            // Twelve units wide and high, so the line, which ends at 10 units, fits with a margin.
            rig::Canvas canvas(12 * z, 12 * z);
            // Without smoothing the line has hard edges, so its extent can be measured to the
            // pixel.
            canvas.g.SetSmoothingMode(Gdiplus::SmoothingModeNone);
            r.element->L2R_Draw(r.element->NewStamp(), &canvas.g, 0, 0, zoom, 0, nullptr);
            const Gdiplus::Rect ink = canvas.Ink();
            // a vertical line down from the centre, a quarter unit wide
            EXPECT_NEAR(ink.X, 5 * z - z / 8, 1) << zoom;
            EXPECT_NEAR(ink.Width, 5 * z + z / 8, 1) << zoom; // right edge
            EXPECT_NEAR(ink.Y, 5 * z, 1) << zoom;
            EXPECT_NEAR(ink.Height, 10 * z, 1) << zoom; // bottom edge
            rig::ExpectGolden(canvas, "draw_rotate_z" + std::to_string(z));
        }
        {
            Rig r; // everything below the clip but the excluded square
            auto* clip = r.Build<CInstDrawClip>(CInstDrawClip::kTypeId, {});
            auto* area = Place(r.t.root, new AreaSource(r.t.root, Area{0, 0, 4, 4}));
            // Mode 3 keeps what the earlier clip has outside the area, so the square from 0 to 4
            // units is cut out.
            auto* mode = Place(r.t.root, new Value(r.t.root, 3, kConnectorTypeInt));
            Wire(r.t.root, area, 0, clip, 1);
            Wire(r.t.root, mode, 0, clip, 2);
            r.below->fill = true;
            // The fill covers 2 to 6 units and overlaps the cut-out square between 2 and 4.
            r.below->fillArea = Area{2, 2, 4, 4};
            rig::Canvas canvas(8 * z, 8 * z);
            clip->L2R_Draw(clip->NewStamp(), &canvas.g, 0, 0, zoom, 0, nullptr);
            // The point (3, 3) lies in the overlap and stays white. (5, 5) is clear of the square,
            // and (5, 3) is level with it but to its right, so only the square itself may be
            // missing.
            EXPECT_EQ(canvas.At(3 * z, 3 * z), 0xFFFFFFFFu) << zoom; // excluded
            EXPECT_EQ(canvas.At(5 * z, 5 * z), 0xFF000000u) << zoom;
            EXPECT_EQ(canvas.At(5 * z, 3 * z), 0xFF000000u) << zoom;
            // The zoom is part of the name, so each zoom has its own reference picture.
            rig::ExpectGolden(canvas, "draw_clip_exclude_z" + std::to_string(z));
        }
    }
}
