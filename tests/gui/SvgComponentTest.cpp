// The SVG component: its layout table, sizes and file cap on hand-written SVG texts, the lazy
// parse after a load, and the masks of solid fixtures against rsvg-convert's pictures.
#include "components/gui/CInstSvg.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

using namespace valuestest;

namespace
{
// 100 x 50, filled all over in red, and a horizontal black line of width 2 across the middle.
const char* kBanner = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
                      "<rect width='100' height='50' fill='#ff0000'/>"
                      "<path d='M0 25 H100' stroke='#000000' stroke-width='2'/></svg>";

struct SvgRig
{
    explicit SvgRig(const std::string& text, const char* name = "in.svg")
    {
        path = tmp / name;
        utilstest::WriteFile(path, text);
        svg = Make<CInstSvg>(t, 1185);
        file = Feed(t, svg, 0, kString);
        file->s = path.c_str();
        loaded = Drain(t, svg, 1, kTrigger);
        missing = Drain(t, svg, 2, kTrigger);
    }
    void Size(float w, float h)
    {
        Feed(t, svg, 1, kFloat)->f = w;
        Feed(t, svg, 2, kFloat)->f = h;
    }
    void Words(const char* h, const char* v)
    {
        Feed(t, svg, 3, kString)->s = h;
        Feed(t, svg, 4, kString)->s = v;
    }
    void Load() { svg->L2R_TriggerId(svg->NewStamp(), 5); }
    utilstest::TempFolder tmp;
    std::string path;
    TestEngine t;
    CInstSvg* svg;
    TestSource* file;
    TestSink *loaded, *missing;
};

uint32_t Pixel(Gdiplus::Bitmap* b, int x, int y)
{
    Gdiplus::Color c;
    b->GetPixel(x, y, &c);
    return c.GetValue();
}

bool Dark(Gdiplus::Bitmap* b, int x, int y)
{
    const uint32_t v = Pixel(b, x, y);
    return (v >> 24) > 200 && ((v >> 16) & 255) < 60;
}

// The rows of column x whose pixel is opaque red.
int RedRows(Gdiplus::Bitmap* b, int x)
{
    int n = 0;
    for (unsigned y = 0; y < b->GetHeight(); ++y)
        n += Pixel(b, x, int(y)) == 0xFFFF0000u;
    return n;
}

int DarkRows(Gdiplus::Bitmap* b, int x)
{
    int n = 0;
    for (unsigned y = 0; y < b->GetHeight(); ++y)
        n += Dark(b, x, int(y));
    return n;
}
} // namespace

TEST(Svg, TheLayoutWordsFitCentreOrKeepTheAspect)
{
    const struct
    {
        const char *h, *v;
        int redRows;  // of column 100
        int lineRows; // dark rows of column 100: the stroke, scaled by (sx + sy) / 2
        int firstRed; // the first red row of column 100
    } cases[] = {{"fit", "fit", 200 - 6, 6, 0},        // sx 2, sy 4: strokes x3
                 {"FIT", "Aspect", 100 - 4, 4, 50},    // sx = sy = 2, centred vertically
                 {"aspect", "fit", 200 - 8, 8, 0},     // sy = sx = 4, overflowing left and right
                 {"", "", 50 - 2, 2, 75},              // unscaled and centred
                 {"aspect", "aspect", 50 - 2, 2, 75}}; // the same
    for (const auto& k : cases)
    {
        SvgRig rig(kBanner);
        rig.Size(200, 200);
        rig.Words(k.h, k.v);
        rig.Load();
        Gdiplus::Bitmap* b = rig.svg->R2L_GetBitmap(0, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetWidth(), 200u);
        EXPECT_EQ(b->GetHeight(), 200u);
        EXPECT_EQ(b->GetPixelFormat(), Gdiplus::PixelFormat32bppARGB);
        EXPECT_NEAR(RedRows(b, 100), k.redRows, 2) << k.h << "/" << k.v;
        EXPECT_NEAR(DarkRows(b, 100), k.lineRows, 1) << k.h << "/" << k.v;
        int first = 0;
        while (first < 200 && Pixel(b, 100, first) != 0xFFFF0000u)
            ++first;
        EXPECT_NEAR(first, k.firstRed, 1) << k.h << "/" << k.v;
        EXPECT_EQ(rig.loaded->triggers, 1);
    }
}

TEST(Svg, SizesRoundUpAndTheImageSizeIsTheDefault)
{
    const struct
    {
        float w, h;
        bool linked;
        unsigned width, height;
    } cases[] = {{10.2f, 5, true, 11, 5},
                 {0.5f, -3, true, 1, 1},
                 {0, 0, false, 100, 50},
                 {20000, 10, true, 0, 0}};
    for (const auto& k : cases)
    {
        SvgRig rig(kBanner);
        if (k.linked)
            rig.Size(k.w, k.h);
        rig.Load();
        Gdiplus::Bitmap* b = rig.svg->R2L_GetBitmap(0, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetWidth(), k.width) << k.w;
        EXPECT_EQ(b->GetHeight(), k.height) << k.w;
    }
}

TEST(Svg, AFileIsReadUpToOneMebibyteAndSavedWithItsZero)
{
    std::string text = kBanner;
    text.resize(2 * 1024 * 1024, ' '); // white space after the document, to 2 MB
    SvgRig rig(text);
    rig.Load();
    ASSERT_EQ(rig.loaded->triggers, 1);
    ASSERT_EQ(rig.svg->m_text.size(), 0x100001u);
    const std::vector<uint8_t> payload = PayloadOf(rig.svg);
    ASSERT_EQ(payload.size(), 4u + 0x100001u);
    EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 4),
              (std::vector<uint8_t>{1, 0, 0x10, 0}));
    EXPECT_EQ(payload.back(), 0);
    EXPECT_EQ(std::string(payload.begin() + 4, payload.begin() + 4 + 10), text.substr(0, 10));
}

TEST(Svg, AfterASchematicLoadTheFirstPullParsesAndDraws)
{
    SvgRig rig(kBanner);
    rig.Load();
    const std::vector<uint8_t> payload = PayloadOf(rig.svg);
    auto* back = Make<CInstSvg>(rig.t, 1185);
    EXPECT_EQ(LoadPayload(back, payload, 156), 0u);
    EXPECT_EQ(back->m_pImage, nullptr);
    EXPECT_EQ(back->m_pRendered, nullptr);
    EXPECT_EQ(PayloadOf(back), payload);
    Gdiplus::Bitmap* b = back->R2L_GetBitmap(0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(back->m_pImage, nullptr);
    EXPECT_EQ(b->GetWidth(), 100u);
    EXPECT_EQ(back->R2L_GetBitmap(0, 0), b); // kept until a change
    // A change of size or layout drops it and fires output 0.
    TestSink* out = Drain(rig.t, back, 0, kBitmap);
    back->L2R_TriggerId(back->NewStamp(), 3);
    EXPECT_EQ(back->m_pRendered, nullptr);
    EXPECT_EQ(out->triggers, 1);
    back->L2R_TriggerId(back->NewStamp(), 0);
    EXPECT_EQ(out->triggers, 1);
    // Payload lengths beyond the stream are refused.
    EXPECT_THROW(LoadPayload(back, {0xff, 0xff, 0xff, 0x7f}, 156), CArchiveException);
    EXPECT_THROW(LoadPayload(back, {0xff, 0xff, 0xff, 0xff}, 156), CArchiveException);
}

TEST(Svg, MissingEmptyOrUnparsableFilesChangeNothing)
{
    SvgRig rig(kBanner);
    rig.Load();
    const std::vector<char> text = rig.svg->m_text;
    for (const std::string& bad : {std::string(), std::string("no svg here"),
                                   std::string("<svg xmlns='http://www.w3.org/2000/svg'/>"),
                                   std::string("<svg width='10' height='10'><rect")})
    {
        utilstest::WriteFile(rig.path, bad);
        rig.Load();
        EXPECT_EQ(rig.svg->m_text, text) << bad;
    }
    EXPECT_EQ(rig.loaded->triggers, 1);
    EXPECT_EQ(rig.missing->triggers, 0);
    for (const char* name : {"/nonexistent/x.svg", "relative.svg", "C:\\x.svg"})
    {
        rig.file->s = name;
        rig.Load();
    }
    EXPECT_EQ(rig.missing->triggers, 3);
    EXPECT_EQ(rig.svg->m_text, text);
}

TEST(Svg, GradientsPaintInTheColourOfTheirFirstStopAndEntitiesAreNotExpanded)
{
    SvgRig rig("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'"
               " width='20' height='10'><defs>"
               "<linearGradient id='a'><stop offset='0' style='stop-color:#00ff00'/>"
               "<stop offset='1' stop-color='#0000ff'/></linearGradient>"
               "<radialGradient id='b' xlink:href='#a'/></defs>"
               "<rect width='10' height='10' fill='url(#a)'/>"
               "<rect x='10' width='10' height='10' fill='url(#b)'/></svg>");
    rig.Load();
    Gdiplus::Bitmap* b = rig.svg->R2L_GetBitmap(0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Pixel(b, 5, 5), 0xFF00FF00u);
    EXPECT_EQ(Pixel(b, 15, 5), 0xFF00FF00u);

    std::string laughs = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaa'>";
    for (char c = 'b'; c <= 'j'; ++c)
        laughs += std::string("<!ENTITY ") + c + " '&" + char(c - 1) + ";&" + char(c - 1) + ";&" +
                  char(c - 1) + ";&" + char(c - 1) + ";'>";
    laughs += "]><svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><title>&j;</title>"
              "<rect width='4' height='4'/></svg>";
    std::unique_ptr<SvgImage> image =
        CInstSvg::ParseSvgText(laughs.c_str(), int(laughs.size()) + 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->shapes.size(), 1u);

    // A document that does not declare the SVG namespace is read all the same.
    const std::string plain = "<svg width='10' height='8'><rect width='5' height='5'/></svg>";
    image = CInstSvg::ParseSvgText(plain.c_str(), int(plain.size()) + 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 10);
    EXPECT_EQ(image->shapes.size(), 1u);
}

// The drawing layer puts pixel centres on integer coordinates, as the drawing interface it
// stands for does; rsvg-convert puts them on halves. The oracle draws the fixture nested in a
// document that moves it by half a pixel.
TEST(Svg, SolidFixturesMatchTheMasksOfRsvgConvert)
{
    utilstest::TempFolder tmp;
    for (const char* name : {"circles", "paths", "transforms", "rounded"})
    {
        const std::string text =
            utilstest::ReadFile(std::string(KESTRUNE_FIXTURES) + "/bitmaps/svg/" + name + ".svg");
        SvgRig rig(text);
        rig.Load();
        Gdiplus::Bitmap* ours = rig.svg->R2L_GetBitmap(0, 0);
        ASSERT_NE(ours, nullptr) << name;
        const std::string w = std::to_string(ours->GetWidth()),
                          h = std::to_string(ours->GetHeight());
        const std::string shifted = tmp / (std::string(name) + ".svg");
        utilstest::WriteFile(shifted,
                             "<svg xmlns='http://www.w3.org/2000/svg' width='" + w + "' height='" +
                                 h + "'><g transform='translate(0.5 0.5)'>" + text + "</g></svg>");
        const std::string png = tmp / (std::string(name) + ".png");
        kestrune::ChildProcessResult r =
            kestrune::RunChildProcess("/usr/bin/rsvg-convert", {"-o", png, shifted});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::unique_ptr<Gdiplus::Bitmap> oracle(Gdiplus::Bitmap::FromFile(png.c_str()));
        ASSERT_EQ(oracle->GetWidth(), ours->GetWidth()) << name;
        ASSERT_EQ(oracle->GetHeight(), ours->GetHeight()) << name;
        int both = 0, either = 0;
        for (unsigned y = 0; y < ours->GetHeight(); ++y)
            for (unsigned x = 0; x < ours->GetWidth(); ++x)
            {
                const bool a = (Pixel(ours, int(x), int(y)) >> 24) >= 128;
                const bool b = (Pixel(oracle.get(), int(x), int(y)) >> 24) >= 128;
                both += a && b;
                either += a || b;
            }
        ASSERT_GT(either, 0) << name;
        EXPECT_GE(double(both) / either, 0.97) << name;
    }
}

// librsvg's test documents (librsvg2-tests), which also seed the fuzz target: each parses to
// an image or to none, and an image of up to 512 pixels a side draws, without a fault (run
// under the sanitizers by scripts/test --asan).
TEST(Svg, LibrsvgsTestDocumentsParseAndDraw)
{
    const std::filesystem::path root = "/usr/libexec/installed-tests/RSVG";
    ASSERT_TRUE(std::filesystem::is_directory(root)) << "librsvg2-tests is not installed";
    TestEngine t;
    auto* svg = Make<CInstSvg>(t, 1185);
    int files = 0, images = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    {
        if (e.path().extension() != ".svg" || e.file_size() > 256 * 1024)
            continue;
        ++files;
        const std::string text = utilstest::ReadFile(e.path().string());
        std::unique_ptr<SvgImage> image =
            CInstSvg::ParseSvgText(text.c_str(), static_cast<int>(text.size()) + 1);
        if (!image)
            continue;
        ++images;
        if (image->width <= 512 && image->height <= 512)
            svg->Render(*image);
    }
    EXPECT_GT(files, 100);
    EXPECT_GT(images, files / 2);
}

// Arcs with a zero radius become lines, arcs too small for their ends grow, and no arc gives a
// point that is not a number (the fuzz target's finding in tests/fixtures/fuzz/svg_parse).
TEST(Svg, DegenerateArcsGiveFinitePoints)
{
    const std::string found =
        utilstest::ReadFile(std::string(KESTRUNE_FIXTURES) + "/fuzz/svg_parse/degenerate-arc.svg");
    const std::string cases[] = {
        found, "<svg width='20' height='20'><path d='M0 0 A 0 5 0 0 1 10 10 A 1 1 0 1 1 20 0 "
               "A 1e308 1e308 0 0 1 0 20 A 5 5 1e308 1 0 3 3 A 2 2 0 0 0 3 3 Z'/></svg>"};
    for (const std::string& text : cases)
    {
        std::unique_ptr<SvgImage> image =
            CInstSvg::ParseSvgText(text.c_str(), static_cast<int>(text.size()) + 1);
        ASSERT_NE(image, nullptr);
        ASSERT_FALSE(image->shapes.empty());
        for (const SvgShape& shape : image->shapes)
            for (const SvgPath& path : shape.paths)
            {
                EXPECT_EQ((path.PointCount() - 1) % 3, 0);
                for (float v : path.points)
                    EXPECT_TRUE(std::isfinite(v));
            }
    }
}
