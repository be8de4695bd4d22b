// Pictures of the display symbol and of a drawing surface at zooms 8 and 16 against their
// goldens, with PIL reading the written PNGs where the geometry says: the display's rounded
// corner stays clear and its inside is black, a plotted dot is yellow; the surface holds the
// chain's line on transparent ground.
#include "tests/gdiplus/PilProbe.h"
#include "tests/gui/GraphFeeds.h"

#include "components/samples/CInstWaveTable.h"

#include <cmath>

using namespace graphtest;

namespace
{
Gdiplus::Point Px(float gx, float gy, int zoom)
{
    return Gdiplus::Point(int(std::lround(gx * float(zoom))), int(std::lround(gy * float(zoom))));
}

class SymbolPicture : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P(SymbolPicture, TheDisplaySymbolMatchesItsGolden)
{
    const int zoom = GetParam();
    TestEngine t;
    auto* d = dynamic_cast<CInstDispWave*>(MakeById(t, 51));
    ASSERT_NE(d, nullptr);
    FeedInput(t, d, 0, kFloatArray)->values = {0, 1, -1, 0.5f};
    d->L2R_TriggerId(d->NewStamp(), 0);
    rig::Canvas canvas(42 * zoom, 22 * zoom);
    canvas.g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    d->DrawAt(&canvas.g, Gdiplus::PointF(1, 1), float(zoom));
    rig::ExpectGolden(canvas, "display_symbol_zoom_" + std::to_string(zoom));

    // value 1 (k = 1 of 4) at a third of the plot, on its top line (grid y 1 + 1)
    const std::vector<std::string> px = rig::PilPixels(
        canvas.bitmap, "display_probe_" + std::to_string(zoom),
        {Gdiplus::Point(zoom + 0, zoom + 0), Px(3, 3, zoom), Px(6 + 31.0f / 3, 2, zoom)});
    ASSERT_EQ(px.size(), 3u);
    EXPECT_EQ(px[0], "255,255,255,255") << "the rounded corner";
    EXPECT_EQ(px[1], "0,0,0,255");
    const std::vector<int> dot = rig::Channels(px[2]);
    // yellow over the black box (at zoom 8 the dot is 1.28 pixels across, so partly covered)
    EXPECT_GT(dot[0], 150) << px[2];
    EXPECT_GT(dot[1], 150) << px[2];
    EXPECT_GT(dot[0] - dot[2], 40) << px[2];
}

TEST_P(SymbolPicture, ASurfaceHoldsTheChainsDrawingOnTransparentGround)
{
    const int zoom = GetParam();
    TestEngine t;
    CInst* create = MakeById(t, 282);
    auto feed = [&](int input, int type, float v)
    { FeedInput(t, create, input, type)->number = v; };
    feed(0, kInt, float(10 * zoom));
    feed(1, kInt, float(4 * zoom));
    feed(2, kFloat, float(zoom));
    CInst* lines = MakeById(t, 230);
    FeedInput(t, lines, 1, kFloatArray)->values = {0, 1, 0.5f};
    FeedInput(t, lines, 2, kArea)->area = {0, 0, 10, 4};
    Feed* pen = FeedInput(t, lines, 3, kConnectorTypePen);
    pen->pen.colour = 0xFFC00000u;
    pen->pen.width = 0.25f;
    FeedInput(t, lines, 6, kBoolean)->number = 1;
    Wire(t.root, create, 1, lines, 0);
    create->L2R_TriggerId(create->NewStamp(), 3);
    Gdiplus::Bitmap* surface = create->R2L_GetBitmap(create->NewStamp(), 0);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->GetWidth(), unsigned(10 * zoom));

    const std::vector<std::string> px =
        rig::PilPixels(*surface, "surface_probe_" + std::to_string(zoom),
                       {Px(5, 0.1f, zoom), Px(5, 3, zoom), Px(9.9f, 2, zoom)});
    ASSERT_EQ(px.size(), 3u);
    const std::vector<int> top = rig::Channels(px[0]); // the curve's peak at value 1
    EXPECT_GT(top[3], 100) << px[0];
    EXPECT_GT(top[0], 150) << px[0];
    EXPECT_EQ(px[1], "0,0,0,0") << "transparent below the curve";
    EXPECT_GT(rig::Channels(px[2])[3], 100) << px[2];

    rig::Canvas canvas(10 * zoom, 4 * zoom);
    canvas.g.DrawImage(surface, 0.0f, 0.0f);
    rig::ExpectGolden(canvas, "surface_graph_zoom_" + std::to_string(zoom));
}

INSTANTIATE_TEST_SUITE_P(Pictures, SymbolPicture, testing::Values(8, 16),
                         [](const testing::TestParamInfo<int>& info)
                         { return "zoom" + std::to_string(info.param); });
