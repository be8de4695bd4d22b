// The graph family as pictures: one panel (a filled line, dots over it, a point-array line)
// at zooms 8 and 16 against its golden, and PIL's reading of the written PNG at points the
// scale names (a dot's centre is its colour, the fill stays above its baseline and is green).
#include "tests/gdiplus/PictureRig.h"
#include "tests/gui/GraphFeeds.h"
#include "tests/support/UtilsTestSupport.h"

#include <cmath>
#include <filesystem>

using namespace graphtest;

namespace
{
const char* kProbe = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGBA')
for a in sys.argv[2:]:
    x, y = (int(v) for v in a.split(','))
    print('%d,%d,%d,%d' % im.getpixel((x, y)))
)";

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

    std::vector<std::uint8_t> png;
    ASSERT_EQ(canvas.bitmap.Save(&png, &rig::PngEncoder()), Gdiplus::Ok);
    const std::string file = testing::TempDir() + "graphs_probe_" + std::to_string(zoom) + ".png";
    rig::WriteBytes(file, png);
    const float z = float(zoom);
    auto at = [&](float gx, float gy)
    { return std::to_string(int(std::lround(gx * z))) + "," + std::to_string(int(std::lround(gy * z))); };
    // dots (centred): value 1 at the top edge, value 0.5 a quarter down; the fill's baseline is
    // the bottom edge (grid y 5): below it the canvas stays white; just above it, near the
    // right end, the fill is green.
    const std::string out = utilstest::RunPython(
        kProbe, {file, at(1 + 10.0f / 3, 1), at(1 + 20.0f / 3, 2), at(6, 5.5f), at(10.5f, 4.8f)});
    std::istringstream lines(out);
    std::string dot1, dot2, below, fill;
    lines >> dot1 >> dot2 >> below >> fill;
    EXPECT_EQ(dot1, "255,0,0,255");
    EXPECT_EQ(dot2, "255,0,0,255");
    EXPECT_EQ(below, "255,255,255,255");
    int r = 0, g = 0, b = 0, a = 0;
    ASSERT_EQ(std::sscanf(fill.c_str(), "%d,%d,%d,%d", &r, &g, &b, &a), 4) << out;
    EXPECT_GT(g, r);
    EXPECT_GT(g, b);
    EXPECT_LT(r, 250);
    std::filesystem::remove(file);
}

INSTANTIATE_TEST_SUITE_P(Graphs, GraphPicture, testing::Values(8, 16),
                         [](const testing::TestParamInfo<int>& info)
                         { return "zoom" + std::to_string(info.param); });
