// The graph family as pictures, among the drawing tests (their own fonts): one panel (a filled
// line, dots over it, a point-array line) at zooms 8 and 16 against its golden, and PIL's
// reading of the written PNG at points the scale names (a dot's centre is its colour, the
// fill stays above its baseline and is green).
#include "tests/gdiplus/PilProbe.h"
#include "tests/gui/GraphFeeds.h"

#include <cmath>

using namespace graphtest;

namespace
{
struct Panel
{
    Panel()
    {
        lines = MakeById(t, 230);
        Feed* v = FeedInput(t, lines, 1, kFloatArray);
        v->values = values;
        FeedInput(t, lines, 2, kArea)->area = area;
        Feed* pen = FeedInput(t, lines, 3, kConnectorTypePen);
        pen->pen.colour = 0xFF00A000u;
        pen->pen.width = 0.25f;
        FeedInput(t, lines, 7, kConnectorTypeInt)->number = 2;

        CInst* dots = MakeById(t, 618);
        FeedInput(t, dots, 1, kFloatArray)->values = values;
        FeedInput(t, dots, 2, kArea)->area = area;
        FeedInput(t, dots, 3, kConnectorTypeColour)->colour.argb = 0xFFFF0000u;
        FeedInput(t, dots, 4, kFloat)->number = 0.3f;

        CInst* pa = MakeById(t, 241);
        FeedInput(t, pa, 1, kArea)->area = area;
        Feed* points = FeedInput(t, pa, 2, kPointArray);
        points->xs = {0, 0.5f, 1};
        points->ys = {0, 1, 0};
        points->count = 3;
        Feed* paPen = FeedInput(t, pa, 3, kConnectorTypePen);
        paPen->pen.colour = 0xFF0000FFu;
        paPen->pen.width = 0.125f;
        FeedInput(t, pa, 5, kBoolean)->number = 1;

        Wire(t.root, lines, 0, dots, 0);
        Wire(t.root, dots, 0, pa, 0);
    }
    TestEngine t;
    std::vector<float> values{0, 1, 0.5f, 0.25f};
    Area area{1, 1, 10, 4};
    CInst* lines;
};

class GraphPicture : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P(GraphPicture, MatchesItsGoldenAndPilReadsTheScale)
{
    const int zoom = GetParam();
    Panel p;
    rig::Canvas canvas(12 * zoom, 6 * zoom);
    canvas.g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    p.lines->L2R_Draw(p.lines->NewStamp(), &canvas.g, 0, 0, float(zoom), 0, nullptr);
    rig::ExpectGolden(canvas, "graphs_zoom_" + std::to_string(zoom));

    const float z = float(zoom);
    auto at = [&](float gx, float gy)
    { return Gdiplus::Point(int(std::lround(gx * z)), int(std::lround(gy * z))); };
    // dots (centred): value 1 at the top edge, value 0.5 a quarter down; the fill's baseline is
    // the bottom edge (grid y 5): below it the canvas stays white; just above it, near the
    // right end, the fill is green.
    const std::vector<std::string> px =
        rig::PilPixels(canvas.bitmap, "graphs_probe_" + std::to_string(zoom),
                       {at(1 + 10.0f / 3, 1), at(1 + 20.0f / 3, 2), at(6, 5.5f), at(10.5f, 4.8f)});
    ASSERT_EQ(px.size(), 4u);
    const std::string &dot1 = px[0], &dot2 = px[1], &below = px[2], &fill = px[3];
    EXPECT_EQ(dot1, "255,0,0,255");
    EXPECT_EQ(dot2, "255,0,0,255");
    EXPECT_EQ(below, "255,255,255,255");
    const std::vector<int> c = rig::Channels(fill);
    EXPECT_GT(c[1], c[0]) << fill;
    EXPECT_GT(c[1], c[2]) << fill;
    EXPECT_LT(c[0], 250) << fill;
}

INSTANTIATE_TEST_SUITE_P(Graphs, GraphPicture, testing::Values(8, 16),
                         [](const testing::TestParamInfo<int>& info)
                         { return "zoom" + std::to_string(info.param); });
