// The graph elements on the recording backend: where values and points land (against a numpy
// transcription of the scale), the fills and their colours, what one value draws, and that
// the pass always goes on to the elements behind.
#include "tests/gui/GraphFeeds.h"
#include "tests/gui/ViewChainSupport.h"
#include "tests/support/UtilsTestSupport.h"

#include "platform/gdiplus/Graphics.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace graphtest;

namespace
{
// x = L + i/(n-1)·W (or L + (1 + 0.1·log2(i/(n-1)))·W, value 0 on the left edge), y = T +
// (1-v)·H (centred: T + (1-v)·H/2), in float32 as the drawing computes.
const char* kScaleOracle = R"(
import sys, numpy as np
a = sys.argv[1:]
zoom, ox, oy = np.float32(a[0]), np.float32(a[1]), np.float32(a[2])
ax, ay, aw, ah = (np.float32(s) for s in a[3:7])
centred, log = a[7] == '1', a[8] == '1'
v = np.array([np.float32(s) for s in a[9:]], dtype=np.float32)
n = len(v)
L, T, W, H = ax * zoom - ox, ay * zoom - oy, aw * zoom, ah * zoom
i = np.arange(n, dtype=np.float32)
f = np.zeros(n, dtype=np.float32)
f[1:] = i[1:] / np.float32(n - 1)
if log:
    f[1:] = np.float32(1) + np.float32(0.1) * np.log2(f[1:])
x = L + f * W
y = T + ((np.float32(1) - v) / np.float32(2) if centred else (np.float32(1) - v)) * H
print(' '.join('%.9g,%.9g' % (p, q) for p, q in zip(x, y)))
)";

// One input set for the scale. The number of values also fixes the horizontal step, and an empty
// expected list leaves the check to the oracle alone.
struct GraphCase
{
    const char* name;
    std::vector<float> values;
    Area area;
    float zoom, offsetX, offsetY;
    bool centred, logarithmic;
    std::vector<Gdiplus::PointF> expected; // checked besides the oracle when given
};

std::vector<Gdiplus::PointF> Oracle(const GraphCase& c)
{
    std::vector<std::string> args;
    // Nine significant digits carry a float32 through text without loss; with fewer the script
    // would compute from slightly different inputs.
    auto num = [](float f)
    {
        std::ostringstream s;
        s.precision(9);
        s << f;
        return s.str();
    };
    // The order must match the script's a[0] to a[6]. The two flags follow, and the values come
    // last because their number varies.
    for (float f : {c.zoom, c.offsetX, c.offsetY, c.area.x, c.area.y, c.area.width, c.area.height})
        args.push_back(num(f));
    args.push_back(c.centred ? "1" : "0");
    args.push_back(c.logarithmic ? "1" : "0");
    for (float v : c.values)
        args.push_back(num(v));
    std::istringstream out(utilstest::RunPython(kScaleOracle, args));
    std::vector<Gdiplus::PointF> points;
    std::string pair;
    // Reading by whitespace works because the script prints no space inside a pair. Missing output
    // yields too few points, which the caller catches by comparing sizes.
    while (out >> pair)
    {
        float x = 0, y = 0;
        std::sscanf(pair.c_str(), "%f,%f", &x, &y);
        points.push_back({x, y});
    }
    return points;
}

// A lines element with a feed on each of the inputs 1 to 7, so a test changes only the fields it
// is about. The element behind it logs the draw pass that reaches it.
struct LinesRig
{
    LinesRig()
    {
        lines = MakeById(t, 230);
        values = FeedInput(t, lines, 1, kFloatArray);
        area = FeedInput(t, lines, 2, kArea);
        pen = FeedInput(t, lines, 3, kConnectorTypePen);
        centred = FeedInput(t, lines, 4, kBoolean);
        logarithmic = FeedInput(t, lines, 5, kBoolean);
        curve = FeedInput(t, lines, 6, kBoolean);
        fill = FeedInput(t, lines, 7, kConnectorTypeInt);
        below = Place(t.root, new viewtest::Below(t.root));
        Wire(t.root, lines, 0, below, 0);
    }
    std::vector<std::string> Draw(float zoom, float ox = 0, float oy = 0)
    {
        // The recording is declared before the graphics that writes to it, so it is destroyed
        // after it; the calls are copied out on return.
        Gdiplus::GraphicsRecording rec;
        std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
        lines->L2R_Draw(lines->NewStamp(), g.get(), ox, oy, zoom, 0, nullptr);
        return rec.calls;
    }
    // The engine comes first among the members, so it exists before the constructor body builds
    // elements in it. The rig itself deletes none of the pointers below.
    TestEngine t;
    CInst* lines;
    Feed *values, *area, *pen, *centred, *logarithmic, *curve, *fill;
    viewtest::Below* below;
};

class GraphLinesScale : public testing::TestWithParam<GraphCase>
{
};

// A sawtooth within 0 to 1 that starts again every seven values: index 3 gives 0.5, index 6 gives
// 1 and index 7 gives 0.
std::vector<float> Ramp(int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float(i % 7) / 6.0f;
    return v;
}
} // namespace

TEST_P(GraphLinesScale, PlacesEveryValueWhereTheScaleSays)
{
    const GraphCase& c = GetParam();
    LinesRig r;
    r.values->values = c.values;
    r.area->area = c.area;
    r.centred->number = c.centred;
    r.logarithmic->number = c.logarithmic;
    const std::vector<std::string> strokes =
        CallsStarting(r.Draw(c.zoom, c.offsetX, c.offsetY), "DrawPath");
    // The whole line has to be a single path, not one stroke per segment.
    ASSERT_EQ(strokes.size(), 1u);
    const std::vector<Gdiplus::PointF> drawn = PathPoints(strokes[0]);
    const std::vector<Gdiplus::PointF> oracle = Oracle(c);
    // Both sizes are settled before the loops index the two lists side by side.
    ASSERT_EQ(drawn.size(), c.values.size());
    ASSERT_EQ(oracle.size(), c.values.size());
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        EXPECT_NEAR(drawn[i].X, oracle[i].X, 2e-3) << c.name << " point " << i;
        EXPECT_NEAR(drawn[i].Y, oracle[i].Y, 2e-3) << c.name << " point " << i;
    }
    for (size_t i = 0; i < c.expected.size(); ++i)
    {
        EXPECT_FLOAT_EQ(drawn[i].X, c.expected[i].X) << c.name << " point " << i;
        EXPECT_FLOAT_EQ(drawn[i].Y, c.expected[i].Y) << c.name << " point " << i;
    }
    // The pen is pulled once and at zoom 1, whatever the drawing's zoom: the element scales the
    // width itself, so a pull at the real zoom would apply it twice.
    EXPECT_EQ(r.pen->penZooms, std::vector<float>{1.0f});
    EXPECT_EQ(r.below->log, std::vector<std::string>{"draw"});
}

// In "plain" the area is 80 by 32 pixels at zoom 8, so 0.5 as the last of three values lands at
// (80, 16); centring halves the height to 8. The "offsets" case goes outside 0 to 1 to show that
// nothing is clamped: its top is 2 * 16 - 3 = 29 and its height 48, so the value 2 lies at 29 - 24
// = 5, above the area.
INSTANTIATE_TEST_SUITE_P(
    Graphs, GraphLinesScale,
    testing::Values(
        GraphCase{"plain",
                  {0, 1, 0.5f},
                  {0, 0, 10, 4},
                  8,
                  0,
                  0,
                  false,
                  false,
                  {{0, 32}, {40, 0}, {80, 16}}},
        GraphCase{"centred",
                  {0, 1, 0.5f},
                  {0, 0, 10, 4},
                  8,
                  0,
                  0,
                  true,
                  false,
                  {{0, 16}, {40, 0}, {80, 8}}},
        GraphCase{"offsets", {0.25f, -1, 2, 0.5f}, {1.5f, 2, 7, 3}, 16, 5, 3, true, false, {}},
        GraphCase{"log1025", Ramp(1025), {0, 0, 10, 4}, 8, 0, 0, false, true, {}}),
    [](const testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });

TEST(GraphLines, LogarithmicValueOneLiesTenOctavesDownAndValue512AtNineTenths)
{
    LinesRig r;
    // With 1025 values the divisor is 1024, a power of two, so the octaves are whole. Index 1
    // gives log2(1/1024) = -10 and 1 - 0.1 * 10 = 0, the left edge; index 512 gives -1, so 0.9 *
    // 80 = 72.
    r.values->values = Ramp(1025);
    r.area->area = {0, 0, 10, 4};
    r.logarithmic->number = 1;
    const std::vector<Gdiplus::PointF> drawn =
        PathPoints(CallsStarting(r.Draw(8), "DrawPath").at(0));
    ASSERT_EQ(drawn.size(), 1025u);
    // Index 0 has no logarithm and is put on the left edge by rule, so it shares its x with index
    // 1.
    EXPECT_FLOAT_EQ(drawn[0].X, 0);
    EXPECT_FLOAT_EQ(drawn[1].X, 0);
    EXPECT_FLOAT_EQ(drawn[512].X, 72);
    EXPECT_FLOAT_EQ(drawn[1024].X, 80);
}

// One fill mode with the exact call it must record. Mode 1 is solid and 2 a gradient; 0 and 3 draw
// no fill.
struct FillCase
{
    int fill;
    bool centred;
    const char* fillCall; // prefix of the fill, or "" when none is drawn
    const char* regionText;
};

class GraphLinesFill : public testing::TestWithParam<FillCase>
{
};

TEST_P(GraphLinesFill, FillsDownToTheBaselineBeforeTheLine)
{
    const FillCase& c = GetParam();
    LinesRig r;
    r.values->values = {0.5f, 1, 0.5f};
    r.area->area = {0, 0, 10, 4};
    r.pen->pen.colour = 0xFF00FF00u;
    r.pen->pen.width = 0.25f;
    r.fill->number = float(c.fill);
    r.centred->number = c.centred;
    const std::vector<std::string> calls = r.Draw(8);
    const std::vector<std::string> fills = CallsStarting(calls, "FillPath");
    ASSERT_FALSE(calls.empty());
    // The line must be the last call, or the fill would cover half of its width. Finding the
    // prefix at position 0 means "starts with", and w=2 is the pen's 0.25 times the zoom of 8.
    EXPECT_EQ(calls.back().rfind("DrawPath Pen(FF00FF00 w=2 dash=0", 0), 0u) << calls.back();
    // In GDI+ the value 2 is the round line join.
    EXPECT_NE(calls.back().find("join=2"), std::string::npos) << calls.back();
    if (!*c.fillCall)
    {
        EXPECT_TRUE(fills.empty());
        return;
    }
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0], std::string(c.fillCall) + " " + c.regionText);
}

// The region starts and ends on the baseline, with the line's own points between. Uncentred, the
// baseline is the bottom edge at y = 32 and 0.5 lies at 16; centred, it is the middle at y = 16
// and 0.5 lies at 8.
INSTANTIATE_TEST_SUITE_P(
    Graphs, GraphLinesFill,
    testing::Values(FillCase{0, false, "", ""}, FillCase{3, false, "", ""},
                    FillCase{1, false, "FillPath Solid(FF00FF00)",
                             "M0,32 L0,16 L40,0 L80,16 L80,32 Z"},
                    FillCase{2, false, "FillPath PathGradient(1E00FF00 FF00FF00)",
                             "M0,32 L0,16 L40,0 L80,16 L80,32 Z"},
                    FillCase{2, true, "FillPath PathGradient(1E00FF00 FF00FF00)",
                             "M0,16 L0,8 L40,0 L80,8 L80,16 Z"}),
    [](const testing::TestParamInfo<FillCase>& info)
    { return "fill" + std::to_string(info.param.fill) + (info.param.centred ? "centred" : ""); });

TEST(GraphLines, AFillOfANonSolidPenIsOpaqueBlack)
{
    // A pen value always names a colour; the description of a brush pen names opaque black.
    LinesRig r;
    r.values->values = {0.5f, 0.5f};
    r.area->area = {0, 0, 4, 4};
    r.pen->pen.colour = 0xFF000000u;
    r.fill->number = 1;
    EXPECT_EQ(CallsStarting(r.Draw(8), "FillPath Solid(FF000000)").size(), 1u);
}

TEST(GraphLines, TheGradientCentresOnTheBaselineAtTheLeftEdgeWithFocusOneByAFifth)
{
    // The recorder names the colours; the rest of the brush is read off a fill on a canvas:
    // the centre colour's alpha (0x1E) shows near (L, baseline), the surround colour far off.
    LinesRig r;
    // Two values of 1 put the line along the top edge, so the fill covers the whole area and both
    // sampled pixels lie inside it.
    r.values->values = {1, 1};
    r.area->area = {0, 0, 10, 4};
    r.pen->pen.colour = 0xFF00FF00u;
    // At zoom 8 this is 0.08 pixels, thin enough that the samples show the fill and not the line.
    r.pen->pen.width = 0.01f;
    r.fill->number = 2;
    // The area is 80 by 32 pixels; one more each way keeps its right and bottom edges on the
    // canvas.
    Gdiplus::Bitmap bitmap(81, 33, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    r.lines->L2R_Draw(r.lines->NewStamp(), &g, 0, 0, 8, 0, nullptr);
    Gdiplus::Color nearCentre, farEdge;
    bitmap.GetPixel(1, 31, &nearCentre);
    bitmap.GetPixel(79, 1, &farEdge);
    // The limits leave room for blending: the pixel beside (0, 32) is near the centre alpha of
    // 0x1E but not equal to it, and the far corner is nearly opaque.
    EXPECT_LT(nearCentre.GetA(), 0x60) << std::hex << nearCentre.GetValue();
    EXPECT_GT(farEdge.GetA(), 0xE0) << std::hex << farEdge.GetValue();
    EXPECT_EQ(farEdge.GetG(), 0xFF);
}

TEST(GraphLines, OneValueDrawsNoLineAndThePassGoesOn)
{
    // A single value leaves no distance to divide the width by, so both the straight and the
    // curved way have to cope with it.
    for (bool curve : {false, true})
    {
        LinesRig r;
        r.values->values = {0.5f};
        r.area->area = {0, 0, 10, 4};
        r.curve->number = curve;
        r.fill->number = 1;
        // Either no stroke at all or a path of at most one point is accepted, since neither shows
        // a line.
        for (const std::string& call : CallsStarting(r.Draw(8), "DrawPath"))
            EXPECT_LE(PathPoints(call).size(), 1u) << call;
        EXPECT_EQ(r.below->log, std::vector<std::string>{"draw"});
    }
}

TEST(GraphLines, MissingInputsDrawNothingButPassOn)
{
    // The three variants are a values input without floats, no area, and a float array that is
    // empty. Each must leave the recording wholly empty, not merely without a line.
    for (int missing = 0; missing < 3; ++missing)
    {
        LinesRig r;
        r.values->values = {0, 1};
        r.area->area = {0, 0, 10, 4};
        if (missing == 0)
            r.values->floats = false;
        else if (missing == 1)
            r.area->none = true;
        else
            r.values->values.clear();
        EXPECT_TRUE(r.Draw(8).empty()) << missing;
        EXPECT_EQ(r.below->log, std::vector<std::string>{"draw"});
    }
}

TEST(GraphLines, ACurveIsOneSplineThroughEveryValue)
{
    LinesRig r;
    r.values->values = {0, 1, 0.5f};
    r.area->area = {0, 0, 10, 4};
    r.curve->number = 1;
    // In a Bézier path each third point lies on the curve and the two between are control points,
    // so indices 0, 3 and 6 are the three values.
    const std::vector<Gdiplus::PointF> drawn =
        PathPoints(CallsStarting(r.Draw(8), "DrawPath").at(0));
    ASSERT_EQ(drawn.size(), 7u); // 1 + 3 per segment
    EXPECT_FLOAT_EQ(drawn[0].X, 0);
    EXPECT_FLOAT_EQ(drawn[0].Y, 32);
    EXPECT_FLOAT_EQ(drawn[3].X, 40);
    EXPECT_FLOAT_EQ(drawn[3].Y, 0);
    EXPECT_FLOAT_EQ(drawn[6].X, 80);
    EXPECT_FLOAT_EQ(drawn[6].Y, 16);
}

// ---- dots ----

namespace
{
// The same set-up for the dots element, except that input 5, the centred flag, is left without a
// link so that a test can see the default.
struct DotsRig
{
    DotsRig()
    {
        dots = MakeById(t, 618);
        values = FeedInput(t, dots, 1, kFloatArray);
        area = FeedInput(t, dots, 2, kArea);
        colour = FeedInput(t, dots, 3, kConnectorTypeColour);
        radius = FeedInput(t, dots, 4, kFloat);
        below = Place(t.root, new viewtest::Below(t.root));
        Wire(t.root, dots, 0, below, 0);
    }
    std::vector<std::string> Draw(float zoom)
    {
        Gdiplus::GraphicsRecording rec;
        std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
        dots->L2R_Draw(dots->NewStamp(), g.get(), 0, 0, zoom, 0, nullptr);
        return rec.calls;
    }
    TestEngine t;
    CInst* dots;
    Feed *values, *area, *colour, *radius;
    viewtest::Below* below;
};

// The box of a recorded ellipse: its Bézier points touch the box on every side.
Gdiplus::RectF Box(const std::string& call)
{
    std::vector<Gdiplus::PointF> p = PathPoints(call);
    // The limits start the wrong way round so that the first point replaces them all. A call
    // without points gives a box of negative size, which no check can take for a circle.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const Gdiplus::PointF& q : p)
    {
        x0 = std::min(x0, q.X), y0 = std::min(y0, q.Y);
        x1 = std::max(x1, q.X), y1 = std::max(y1, q.Y);
    }
    return Gdiplus::RectF(x0, y0, x1 - x0, y1 - y0);
}
} // namespace

TEST(GraphDots, OneCirclePerValueCentredWhenTheCentredInputHasNoLink)
{
    // Here -1 stands for no link, 0 for a link that says no and 1 for one that says yes.
    for (int centredLink = -1; centredLink <= 1; ++centredLink)
    {
        DotsRig r;
        r.values->values = {0, 1, 0.5f};
        r.area->area = {0, 0, 10, 4};
        r.colour->colour.argb = 0xFF123456u;
        r.radius->number = 0.5f;
        if (centredLink >= 0)
            FeedInput(r.t, r.dots, 5, kBoolean)->number = float(centredLink);
        // No link counts as centred, so only a linked 0 turns centring off.
        const bool centred = centredLink != 0;
        const std::vector<std::string> calls = r.Draw(8);
        ASSERT_EQ(calls.size(), 3u);
        // The area is 32 pixels high: the value 0 lies at 32, or at 16 when centred, and 1 lies at
        // the top either way.
        const float ys[3] = {centred ? 16.0f : 32.0f, 0, centred ? 8.0f : 16.0f};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(calls[size_t(i)].rfind("FillEllipse Solid(FF123456)", 0), 0u);
            const Gdiplus::RectF b = Box(calls[size_t(i)]);
            // The centres are 40 pixels apart. The radius 0.5 is in grid units, 4 pixels at zoom
            // 8, so the box starts 4 before the centre and is 8 wide.
            EXPECT_NEAR(b.X, 40.0f * float(i) - 4, 1e-3) << centredLink << " " << i;
            EXPECT_NEAR(b.Y, ys[i] - 4, 1e-3) << centredLink << " " << i;
            EXPECT_NEAR(b.Width, 8, 1e-3);
            EXPECT_NEAR(b.Height, 8, 1e-3);
        }
        EXPECT_EQ(r.below->log, std::vector<std::string>{"draw"});
    }
}

TEST(GraphDots, FewerThanTwoValuesOrNoColourDrawNothingButPassOn)
{
    for (int variant = 0; variant < 2; ++variant)
    {
        DotsRig r;
        // The first variant has a colour but one value, the second two values but no colour, so
        // each condition is tested by itself.
        r.values->values = variant == 0 ? std::vector<float>{0.5f} : std::vector<float>{0, 1};
        r.area->area = {0, 0, 10, 4};
        if (variant == 1)
            r.colour->none = true;
        EXPECT_TRUE(r.Draw(8).empty());
        EXPECT_EQ(r.below->log, std::vector<std::string>{"draw"});
    }
}

// ---- point-array lines ----

namespace
{
// A rig for lines through free points. Both coordinates come from the points feed and the inputs
// are numbered differently from the other lines element; the area is fixed at 80 by 32 pixels for
// zoom 8.
struct PointsRig
{
    PointsRig()
    {
        lines = MakeById(t, 241);
        area = FeedInput(t, lines, 1, kArea);
        points = FeedInput(t, lines, 2, kPointArray);
        pen = FeedInput(t, lines, 3, kConnectorTypePen);
        centred = FeedInput(t, lines, 4, kBoolean);
        curve = FeedInput(t, lines, 5, kBoolean);
        below = Place(t.root, new viewtest::Below(t.root));
        Wire(t.root, lines, 0, below, 0);
        area->area = {0, 0, 10, 4};
    }
    std::vector<std::string> Draw(float zoom)
    {
        Gdiplus::GraphicsRecording rec;
        std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
        lines->L2R_Draw(lines->NewStamp(), g.get(), 0, 0, zoom, 0, nullptr);
        return rec.calls;
    }
    TestEngine t;
    CInst* lines;
    Feed *area, *points, *pen, *centred, *curve;
    viewtest::Below* below;
};

struct PointsCase
{
    std::vector<float> xs, ys;
    // The count is given apart from the vectors and may be larger than either of them.
    int count;
    bool centred;
    std::string path; // "" when nothing is stroked
};

class PointArrayLines : public testing::TestWithParam<PointsCase>
{
};
} // namespace

TEST_P(PointArrayLines, JoinsThePointsBothVectorsHold)
{
    const PointsCase& c = GetParam();
    PointsRig r;
    r.points->xs = c.xs;
    r.points->ys = c.ys;
    r.points->count = c.count;
    r.centred->number = c.centred;
    r.pen->pen.width = 0.5f;
    const std::vector<std::string> calls = r.Draw(8);
    if (c.path.empty())
        EXPECT_TRUE(calls.empty());
    else
    {
        ASSERT_EQ(calls.size(), 1u);
        // The blank after w=4 belongs to the prefix, so a width such as 4.5 or 40 would not match.
        EXPECT_EQ(calls[0].rfind("DrawPath Pen(FF000000 w=4 ", 0), 0u) << calls[0];
        // The pen's description ends at the first ") ", and what follows is the path to compare.
        EXPECT_EQ(calls[0].substr(calls[0].find(") ") + 2), c.path);
    }
    EXPECT_EQ(r.below->log, std::vector<std::string>{"draw"});
}

// Uncentred coordinates run from 0 to 1, so (0.5, 1) lands at (40, 0). Centred ones run from -1 to
// 1 on both axes, so (1, 0) lands at (80, 16), the middle of the right edge. One point or a count
// of 0 strokes nothing.
INSTANTIATE_TEST_SUITE_P(
    Graphs, PointArrayLines,
    testing::Values(PointsCase{{0, 0.5f, 1}, {0, 1, 0}, 3, false, "M0,32 L40,0 L80,32"},
                    PointsCase{{-1, 0, 1}, {-1, 1, 0}, 3, true, "M0,32 L40,0 L80,16"},
                    // the walk stops where either vector ends, whatever the count says
                    PointsCase{{0, 0.5f, 1}, {0, 1}, 3, false, "M0,32 L40,0"},
                    PointsCase{{0, 0.5f}, {0, 1}, 1000, false, "M0,32 L40,0"},
                    PointsCase{{0, 0.5f, 1}, {0, 1, 0}, 0, false, ""},
                    PointsCase{{0}, {0}, 1, false, ""}),
    [](const testing::TestParamInfo<PointsCase>& info)
    { return "case" + std::to_string(info.index); });

TEST(PointArrayLines, ACurveRunsThroughCountPointsThoseNotHeldAtTheOrigin)
{
    PointsRig r;
    r.points->xs = {0.5f, 1};
    r.points->ys = {1, 0};
    // The count is one more than the vectors hold. A curve does not stop short as the straight
    // line does: it takes all three points, hence 1 + 3 * 2 = 7 in the path.
    r.points->count = 3;
    r.curve->number = 1;
    const std::vector<Gdiplus::PointF> drawn = PathPoints(r.Draw(8).at(0));
    ASSERT_EQ(drawn.size(), 7u);
    EXPECT_FLOAT_EQ(drawn[0].X, 40);
    EXPECT_FLOAT_EQ(drawn[0].Y, 0);
    EXPECT_FLOAT_EQ(drawn[3].X, 80);
    EXPECT_FLOAT_EQ(drawn[3].Y, 32);
    // The point not held stays at pixel (0, 0) and is not put through the scale, which would have
    // placed a (0, 0) value at (0, 32).
    EXPECT_FLOAT_EQ(drawn[6].X, 0);
    EXPECT_FLOAT_EQ(drawn[6].Y, 0);
}
