// The gradient fills: pixels against a numpy transcription that interpolates straight colours
// (inside the shape, and no ink outside it), the shape words of each fill, the centre and
// focus inputs of the radial one, missing inputs, and pictures at zooms 8 and 16.
#include "tests/drawing/PanelSupport.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <cstdlib>
#include <sstream>

using namespace paneltest;

namespace
{
// One row feeds both sides of the pixel test: LinkCase turns it into input links, and the same
// numbers go to the Python script. The tables fill it by position, so a field added or moved here
// shifts the meaning of every row.
struct GradientCase
{
    const char* name;
    int typeId;
    const char* shapeText; // the text on the shape input
    const char* shape;     // what is filled: "rect" or "ellipse"
    // Pixels per grid unit, then an offset in pixels that is subtracted after scaling. In "linear
    // 30 at 16" the area's corner (1, 1) lands at 1 * 16 - 8 = 8 and 1 * 16 - 4 = 12.
    float zoom, ox, oy;
    Area area;
    Gdiplus::ARGB c1, c2;
    float p1, p2, p3, p4; // angle; or centre x, centre y (grid units), focus x, focus y
    // A flag of its own, because a centre linked at 0 is a real position and differs from no link
    // at all.
    bool centreLinked;    // the radial centre: input 5 linked (input 6 stays unlinked)
};

// Each area ends inside the 11 x 9 unit canvas of the pixel test, which leaves pixels outside the
// shape to check. An empty text expects the type's default shape: the rectangle for 446, the
// ellipse for 447.
const GradientCase kCases[] = {
    {"linear 0", 446, "", "rect", 8, 0, 0, {1, 1, 8, 4}, 0xFFFF0000, 0x400000FF, 0, 0, 0, 0, false},
    {"linear 90",
     446,
     "Rectangle",
     "rect",
     8,
     0,
     0,
     {1, 1, 8, 4},
     0xFF00C000,
     0xFFFFFF00,
     90,
     0,
     0,
     0,
     false},
    {"linear 30 at 16",
     446,
     "box",
     "rect",
     16,
     8,
     4,
     {1, 1, 6, 3},
     0x80FF0000,
     0xFF0000FF,
     30,
     0,
     0,
     0,
     false},
    {"linear ellipse",
     446,
     "Ellipse",
     "ellipse",
     8,
     0,
     0,
     {1, 1, 8, 5},
     0xFF000000,
     0xFFFFFFFF,
     0,
     0,
     0,
     0,
     false},
    {"linear ELL at 16",
     446,
     "ELL",
     "ellipse",
     16,
     0,
     0,
     {1, 1, 5, 3},
     0xFFFF0000,
     0xFF0000FF,
     135,
     0,
     0,
     0,
     false},
    {"radial rect",
     447,
     "rect",
     "rect",
     8,
     0,
     0,
     {1, 1, 8, 6},
     0xFFFFFFFF,
     0xFF0000FF,
     0,
     0,
     0,
     0,
     false},
    {"radial Rectangle, focus half",
     447,
     "Rectangle",
     "rect",
     8,
     0,
     0,
     {1, 1, 8, 6},
     0xFFFFFF00,
     0xFF800000,
     0,
     0,
     0.5f,
     0.5f,
     false},
    {"radial ellipse",
     447,
     "",
     "ellipse",
     8,
     0,
     0,
     {1, 1, 8, 6},
     0xFFFFFFFF,
     0xFF008000,
     0,
     0,
     0,
     0,
     false},
    {"radial rect, centre x linked at 16",
     447,
     "RECT",
     "rect",
     16,
     0,
     0,
     {0, 0, 6, 4},
     0xFFFFFFFF,
     0xFF000000,
     0,
     0,
     0,
     0,
     true},
};

// Input 2 is linked even when the text is empty, so those rows cover an empty string and not a
// missing link. Input 5 depends on the type: the angle for 446, the centre's x for 447.
void LinkCase(Panel& p, const GradientCase& c)
{
    p.LinkArea(1, c.area);
    p.Link(2, new StringSource(p.t.root, c.shapeText));
    p.Link(3, new ColourSource(p.t.root, c.c1));
    p.Link(4, new ColourSource(p.t.root, c.c2));
    if (c.typeId == 446)
        p.Link(5, new viewtest::Value(p.t.root, c.p1));
    else
    {
        if (c.centreLinked)
            p.Link(5, new viewtest::Value(p.t.root, c.p1));
        // p3 decides for both focus inputs: a row with p3 at 0 leaves 7 and 8 unlinked, whatever
        // p4 holds.
        if (c.p3 != 0)
        {
            p.Link(7, new viewtest::Value(p.t.root, c.p3));
            p.Link(8, new viewtest::Value(p.t.root, c.p4));
        }
    }
}

// Stream formatting drops trailing zeros and keeps six significant digits: 0.5 becomes "0.5", 88
// becomes "88".
std::string Num(float v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}
// The part'th AARRGGBB word of "value/low/high".
Gdiplus::ARGB Word(const std::string& words, int part)
{
    // Eight digits and a slash make nine characters, so part 2 starts at 18. The parse is unsigned
    // because a word such as FF0000FF does not fit a signed 32-bit integer.
    return Gdiplus::ARGB(std::stoul(words.substr(size_t(part) * 9, 8), nullptr, 16));
}
std::string Hex(Gdiplus::ARGB v)
{
    // Eight digits and the terminating zero. The padding in the format keeps the width fixed for
    // small values too.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", unsigned(v));
    return buf;
}
} // namespace

TEST(GradientFill, PixelsMatchStraightColourInterpolationAndNothingLeaksOut)
{
    // The wrapper replaces the first argument and passes the rest on. run_path without a run name
    // does not set __name__ to "__main__", so code under such a guard in the script would not run.
    const std::string script =
        "import runpy, sys; sys.argv = ['x'] + sys.argv[1:]; runpy.run_path('" +
        std::string(KESTRUNE_SOURCE_ROOT) + "/tests/fixtures/gui/gradients.py')";
    for (const GradientCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const int w = int(11 * c.zoom), h = int(9 * c.zoom);
        Panel p(c.typeId);
        LinkCase(p, c);
        // Starts fully transparent, so a pixel that no fill touched reads exactly 0, which the
        // check outside the shape relies on.
        rig::Canvas canvas(w, h, 0x00000000);
        canvas.g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        p.Draw(&canvas.g, c.zoom, c.ox, c.oy);
        EXPECT_EQ(p.below->log, std::vector<std::string>{"draw"});
        // The transcription takes the shape and the centre in pixels of the canvas.
        const float X = c.area.x * c.zoom - c.ox, Y = c.area.y * c.zoom - c.oy;
        // The y is 0 grid units because input 6 stays unlinked. In the last row both come to 0,
        // the top left corner of its area.
        const float cx = c.p1 * c.zoom - c.ox, cy = 0 * c.zoom - c.oy;
        const bool linear = c.typeId == 446;
        // The arguments are positional: the slot after the two colours carries the angle for a
        // linear fill and the centre's x for a radial one.
        std::istringstream expected(utilstest::RunPython(
            script,
            {std::to_string(w), std::to_string(h), linear ? "linear" : "radial", c.shape, Num(X),
             Num(Y), Num(c.area.width * c.zoom), Num(c.area.height * c.zoom), Hex(c.c1), Hex(c.c2),
             Num(linear ? c.p1 : cx), Num(cy), Num(c.p3), Num(c.p4), c.centreLinked ? "1" : "0"}));
        // Both counts are checked at the end, so a script that marks nearly everything as skipped
        // cannot make a case pass.
        int checked = 0, outside = 0;
        bool reported = false; // one mismatch reported per case
        // One token is read per pixel, row by row, so this order must match the script's output.
        // "." skips the pixel and counts in neither total, "0" demands an untouched pixel, and
        // anything else is a value with its bounds.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                std::string want;
                // Output that is too short, or empty after a failed run, ends the test here
                // instead of comparing against stale text.
                ASSERT_TRUE(expected >> want);
                if (want == ".")
                    continue;
                const Gdiplus::ARGB got = canvas.At(x, y);
                if (want == "0")
                {
                    ++outside;
                    EXPECT_TRUE(got == 0 || reported)
                        << "ink outside the shape at " << x << "," << y << ": " << Hex(got);
                    reported = reported || got != 0;
                    continue;
                }
                ++checked;
                const Gdiplus::ARGB v = Word(want, 0), low = Word(want, 1), high = Word(want, 2);
                // Alpha is compared like the colours. For a channel value of 128 the linear fill
                // may give 124 to 132; for bounds 100 and 110 the radial one may give 98 to 112.
                for (int shift : {24, 16, 8, 0})
                {
                    const int g = int((got >> shift) & 255);
                    // The linear fill is one piece: its value. The radial fill is patches that
                    // meet along seams from the centre: within a pixel of its value.
                    const bool ok = linear ? std::abs(g - int((v >> shift) & 255)) <= 4
                                           : g >= int((low >> shift) & 255) - 2 &&
                                                 g <= int((high >> shift) & 255) + 2;
                    EXPECT_TRUE(ok || reported)
                        << "at " << x << "," << y << ": " << Hex(got) << " for " << want;
                    reported = reported || !ok;
                }
            }
        EXPECT_GT(checked, 100);
        EXPECT_GT(outside, 100);
    }
}

TEST(GradientFill, ShapeWordsChooseTheFilledShape)
{
    // Inside this test the name hides the helper function Word.
    struct Word
    {
        int typeId;
        const char* text;
        const char* op;
    };
    const Word words[] = {
        {446, "", "FillRectangle"},     {446, "Ellipse", "FillEllipse"},
        {446, "ELL", "FillEllipse"},    {446, "rect", "FillRectangle"},
        {447, "", "FillEllipse"},       {447, "Rectangle", "FillRectangle"},
        {447, "rect", "FillRectangle"}, {447, "ellipse", "FillEllipse"},
    };
    for (const Word& w : words)
    {
        SCOPED_TRACE(std::to_string(w.typeId) + " " + w.text);
        Panel p(w.typeId);
        p.LinkArea(1, {1, 1, 4, 2});
        p.Link(2, new StringSource(p.t.root, w.text));
        p.Link(3, new ColourSource(p.t.root, 0xFFFF0000));
        p.Link(4, new ColourSource(p.t.root, 0xFF0000FF));
        const std::vector<std::string> calls = Record(p, 8);
        // Must stop the test on failure, since the next line indexes the first call. The text
        // before its first space is the operation's name.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].substr(0, calls[0].find(' ')), w.op);
    }
}

TEST(GradientFill, WithoutAreaOrEitherColourNothingIsDrawnAndThePassGoesOn)
{
    for (int typeId : {446, 447})
        for (int missing : {1, 3, 4})
        {
            SCOPED_TRACE(std::to_string(typeId) + " without input " + std::to_string(missing));
            Panel p(typeId);
            if (missing != 1)
                p.LinkArea(1, {1, 1, 4, 2});
            if (missing != 3)
                p.Link(3, new ColourSource(p.t.root, 0xFFFF0000));
            if (missing != 4)
                p.Link(4, new ColourSource(p.t.root, 0xFF0000FF));
            EXPECT_TRUE(Record(p, 8).empty());
            // The item below still logs its one draw, so a fill that lacks an input does not cut
            // the pass short.
            EXPECT_EQ(p.below->log, std::vector<std::string>{"draw"});
        }
}

TEST(GradientFill, PicturesAtZoomsEightAndSixteen)
{
    for (float zoom : {8.0f, 16.0f})
    {
        SCOPED_TRACE(zoom);
        // Three shapes of 6 x 4 units start at x = 1, 8 and 15 with a unit between them: 15 + 6 +
        // 1 = 22 wide, 1 + 4 + 1 = 6 high.
        rig::Canvas canvas(int(22 * zoom), int(6 * zoom));
        canvas.g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        const GradientCase scene[] = {
            {"",
             446,
             "",
             "rect",
             zoom,
             0,
             0,
             {1, 1, 6, 4},
             0xFFFF0000,
             0xFF0000FF,
             0,
             0,
             0,
             0,
             false},
            {"",
             446,
             "ell",
             "ellipse",
             zoom,
             0,
             0,
             {8, 1, 6, 4},
             0xFF00C000,
             0xFFFFFF00,
             45,
             0,
             0,
             0,
             false},
            {"",
             447,
             "",
             "ellipse",
             zoom,
             0,
             0,
             {15, 1, 6, 4},
             0xFFFFFFFF,
             0xFF000080,
             0,
             0,
             0.5f,
             0.5f,
             false},
        };
        // Each shape gets a fresh panel but the same canvas, so a single golden shows all three.
        for (const GradientCase& c : scene)
        {
            Panel p(c.typeId);
            LinkCase(p, c);
            p.Draw(&canvas.g, zoom);
        }
        const std::string name = "panel_gradients_zoom" + std::to_string(int(zoom));
        rig::ExpectGolden(canvas, name);
        // PIL: the linear fill runs red to blue left to right, the radial centre is white, and
        // the corner beside the ellipses is untouched.
        const int z = int(zoom);
        // Probes scale with the zoom. At 8 the rectangle spans x = 8 to 56, so 9 and 54 lie just
        // inside its ends, where red has lost only a few percent. At 16 the ends are purer still,
        // and the tolerance of 16 covers both. (18, 3) is the middle of the third area, where an
        // unlinked centre falls.
        ExpectProbes(
            ProbeGoldenWithPil(
                name, {{z + 1, 3 * z}, {7 * z - 2, 3 * z}, {18 * z, 3 * z}, {8 * z + 1, z + 1}}),
            {{240, 0, 15, 255}, {15, 0, 240, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}, 16);
    }
}
