// The front-panel bitmap elements: destination and source rectangles on the recording
// backend (natural size x zoom / 8, the part's source in bitmap pixels), opacity and colour
// matrices on pixels (a matrix against numpy's px @ M), missing inputs, and pictures.
#include "tests/drawing/PanelSupport.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <cstdio>
#include <sstream>

using namespace paneltest;

namespace
{
// A bitmap of the size whose pixel (x, y) is opaque, with red x * 16 and green y * 16.
std::unique_ptr<Gdiplus::Bitmap> Ramp(int w, int h)
{
    auto b = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppARGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->SetPixel(x, y,
                        Gdiplus::Color(0xFF000000u | unsigned((x * 16) & 255) << 16 |
                                       unsigned((y * 16) & 255) << 8 | 0x40u));
    return b;
}

std::unique_ptr<Gdiplus::Bitmap> Solid(int w, int h, Gdiplus::ARGB c)
{
    auto b = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppARGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->SetPixel(x, y, Gdiplus::Color(c));
    return b;
}

struct DestCase
{
    const char* name;
    int typeId;
    float zoom, ox, oy;
    bool area;
    const char* expected;
};

const DestCase kDests[] = {
    {"natural at 8", 106, 8, 0, 0, false, "DrawImage 64x32 0,0,64,32 from 0,0,64,32"},
    {"natural at 16", 106, 16, 0, 0, false, "DrawImage 64x32 0,0,128,64 from 0,0,64,32"},
    {"natural, offset", 106, 16, 3, -4, false, "DrawImage 64x32 -3,4,128,64 from 0,0,64,32"},
    {"area at 16", 106, 16, 8, 0, true, "DrawImage 64x32 8,16,64,32 from 0,0,64,32"},
    {"matrix element, natural", 372, 16, 0, 0, false, "DrawImage 64x32 0,0,128,64 from 0,0,64,32"},
    {"matrix element, area", 372, 8, 0, 2, true, "DrawImage 64x32 8,6,32,16 from 0,0,64,32"},
};
} // namespace

TEST(PanelBitmaps, DestinationIsTheAreaOrTheNaturalSize)
{
    auto bitmap = Ramp(64, 32);
    for (const DestCase& c : kDests)
    {
        SCOPED_TRACE(c.name);
        Panel p(c.typeId);
        if (c.area)
            p.LinkArea(1, {1, 1, 4, 2});
        auto* source = p.Link(2, new BitmapSource(p.t.root, bitmap.get()));
        EXPECT_EQ(Record(p, c.zoom, c.ox, c.oy), std::vector<std::string>{c.expected});
        ASSERT_EQ(source->stamps.size(), 1u);
        EXPECT_NE(source->stamps[0], 500u); // a fresh stamp
        EXPECT_EQ(p.below->log, std::vector<std::string>{"draw"});
    }
}

TEST(PanelBitmaps, AreaPartTakesItsSourceInBitmapPixels)
{
    auto bitmap = Ramp(64, 64);
    for (float zoom : {8.0f, 16.0f})
    {
        Panel p(172);
        p.Link(1, new BitmapSource(p.t.root, bitmap.get()));
        p.LinkArea(2, {0, 0, 16, 16});
        p.LinkArea(3, {1, 2, 4, 4});
        const std::string dest = zoom == 8 ? "5,14,32,32" : "13,30,64,64";
        EXPECT_EQ(Record(p, zoom, 3, 2),
                  std::vector<std::string>{"DrawImage 64x64 " + dest + " from 0,0,16,16"});
    }
    // Either area missing: nothing drawn, the bitmap not even asked; the pass goes on.
    for (int missing : {2, 3})
    {
        Panel p(172);
        auto* source = p.Link(1, new BitmapSource(p.t.root, bitmap.get()));
        if (missing != 2)
            p.LinkArea(2, {0, 0, 16, 16});
        if (missing != 3)
            p.LinkArea(3, {1, 2, 4, 4});
        EXPECT_TRUE(Record(p, 8).empty());
        EXPECT_TRUE(source->stamps.empty());
        EXPECT_EQ(p.below->log, std::vector<std::string>{"draw"});
    }
}

TEST(PanelBitmaps, NoBitmapDrawsNothingAndThePassGoesOn)
{
    for (int typeId : {106, 372, 172})
    {
        Panel p(typeId);
        p.LinkArea(typeId == 172 ? 2 : 1, {0, 0, 1, 1});
        if (typeId == 172)
            p.LinkArea(3, {0, 0, 1, 1});
        p.Link(typeId == 172 ? 1 : 2, new BitmapSource(p.t.root, nullptr));
        EXPECT_TRUE(Record(p, 8).empty()) << typeId;
        EXPECT_EQ(p.below->log, std::vector<std::string>{"draw"});
    }
}

namespace
{
// One draw of a 4 x 4 opaque red bitmap at natural size (zoom 8) on white, with the opacity
// input unlinked (-1) or linked to the value; answers the centre pixel and the recording.
std::pair<Gdiplus::ARGB, std::string> DrawRed(int opacity)
{
    auto bitmap = Solid(4, 4, 0xFFFF0000);
    Panel p(106);
    p.Link(2, new BitmapSource(p.t.root, bitmap.get()));
    if (opacity >= 0)
        p.Link(3, new viewtest::Value(p.t.root, float(opacity), kConnectorTypeInt));
    rig::Canvas canvas(8, 8);
    Gdiplus::GraphicsRecording rec;
    canvas.g.SetRecorder(&rec);
    p.Draw(&canvas.g, 8);
    return {canvas.At(2, 2), rec.calls.empty() ? std::string() : rec.calls[0]};
}
} // namespace

TEST(PanelBitmaps, OpacityScalesAlpha)
{
    EXPECT_EQ(DrawRed(-1).first, 0xFFFF0000u);
    EXPECT_EQ(DrawRed(255).first, 0xFFFF0000u);
    EXPECT_EQ(DrawRed(255).second.find("matrix"), std::string::npos); // drawn plainly
    EXPECT_EQ(DrawRed(0).first, 0xFFFFFFFFu);
    const Gdiplus::Color half(DrawRed(128).first);
    EXPECT_EQ(half.GetR(), 255);
    EXPECT_NEAR(half.GetG(), 127, 1); // about half of red over white
    EXPECT_NEAR(half.GetB(), 127, 1);
    EXPECT_NE(DrawRed(128).second.find("matrix"), std::string::npos);
}

TEST(PanelBitmaps, ColourMatrixMatchesNumpy)
{
    // Swaps red and blue, halves green, adds 0.25 of alpha to red; alpha stays.
    ColourMatrix m;
    const float cells[25] = {0, 0, 1,     0, 0, 0, 0.5f, 0,    0, 0, 1, 0, 0,
                             0, 0, 0.25f, 0, 0, 1, 0,    0.1f, 0, 0, 0, 1};
    std::copy(std::begin(cells), std::end(cells), m.m);
    auto bitmap = Ramp(8, 8);
    std::vector<std::string> args(1);
    for (int i = 0; i < 25; ++i)
        args[0] += (i ? "," : "") + std::to_string(m.m[i]);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            Gdiplus::Color c;
            bitmap->GetPixel(x, y, &c);
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08X", unsigned(c.GetValue()));
            args.push_back(hex);
        }
    const std::string script =
        "import runpy, sys; sys.argv = ['x'] + sys.argv[1:]; runpy.run_path('" +
        std::string(KESTRUNE_SOURCE_ROOT) + "/tests/fixtures/gui/colour_matrix_pixels.py')";
    std::istringstream expected(utilstest::RunPython(script, args));
    for (int typeId : {372, 172})
    {
        SCOPED_TRACE(typeId);
        Panel p(typeId);
        if (typeId == 372)
        {
            p.Link(2, new BitmapSource(p.t.root, bitmap.get()));
            p.Link(3, new MatrixSource(p.t.root, m));
        }
        else
        {
            p.Link(1, new BitmapSource(p.t.root, bitmap.get()));
            p.LinkArea(2, {0, 0, 8, 8});
            p.LinkArea(3, {0, 0, 1, 1});
            p.Link(4, new MatrixSource(p.t.root, m));
        }
        rig::Canvas canvas(8, 8);
        p.Draw(&canvas.g, 8);
        expected.clear();
        expected.seekg(0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                std::string want;
                ASSERT_TRUE(expected >> want);
                const Gdiplus::Color got(canvas.At(x, y));
                const Gdiplus::Color w(Gdiplus::ARGB(std::stoul(want, nullptr, 16)));
                EXPECT_NEAR(got.GetR(), w.GetR(), 1) << x << "," << y;
                EXPECT_NEAR(got.GetG(), w.GetG(), 1) << x << "," << y;
                EXPECT_NEAR(got.GetB(), w.GetB(), 1) << x << "," << y;
            }
    }
}

TEST(PanelBitmaps, PicturesAtZoomsEightAndSixteen)
{
    auto ramp = Ramp(16, 8);
    ColourMatrix grey; // every channel from green
    const float cells[25] = {0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0,
                             0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    std::copy(std::begin(cells), std::end(cells), grey.m);
    for (float zoom : {8.0f, 16.0f})
    {
        SCOPED_TRACE(zoom);
        rig::Canvas canvas(int(16 * zoom), int(6 * zoom));
        {
            Panel p(106); // natural size at the view's origin
            p.Link(2, new BitmapSource(p.t.root, ramp.get()));
            p.Draw(&canvas.g, zoom);
        }
        {
            Panel p(106); // stretched, half transparent
            p.LinkArea(1, {3, 0, 4, 2});
            p.Link(2, new BitmapSource(p.t.root, ramp.get()));
            p.Link(3, new viewtest::Value(p.t.root, 128, kConnectorTypeInt));
            p.Draw(&canvas.g, zoom);
        }
        {
            Panel p(372); // through the grey matrix
            p.LinkArea(1, {8, 0, 4, 2});
            p.Link(2, new BitmapSource(p.t.root, ramp.get()));
            p.Link(3, new MatrixSource(p.t.root, grey));
            p.Draw(&canvas.g, zoom);
        }
        {
            Panel p(172); // the right half of the ramp over a larger area
            p.Link(1, new BitmapSource(p.t.root, ramp.get()));
            p.LinkArea(2, {8, 0, 8, 8});
            p.LinkArea(3, {1, 3, 6, 3});
            p.Draw(&canvas.g, zoom);
        }
        const std::string name = "panel_bitmaps_zoom" + std::to_string(int(zoom));
        rig::ExpectGolden(canvas, name);
        // PIL reads the picture: the natural-size ramp's first pixel, white beside it, the
        // grey copy's first column (green 0: black) and the part's top-left corner (red 128,
        // green 0), within the blend of the stretch.
        const int z = int(zoom);
        ExpectProbes(
            ProbeGoldenWithPil(name, {{0, 0}, {2 * z + 1, 0}, {8 * z + 1, 1}, {z + 1, 3 * z + 1}}),
            {{0, 0, 64, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {128, 0, 64, 255}}, 10);
    }
}
