// The front-panel shape and text elements: the geometry each one hands the drawing layer
// (checked on the recording backend against a numpy transcription of the elements'
// description), the pulls they make, what they do without inputs, and their pictures.
#include "tests/drawing/PanelRecording.h"
#include "tests/drawing/PanelSupport.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <cmath>
#include <set>
#include <sstream>

using namespace paneltest;

namespace
{
// Each row feeds two sides: CaseText turns it into the arguments of the Python transcription, and
// LinkInputs turns it into the inputs of the element under test. The rows of kShapes are
// initialised by position, so a new or moved field must be matched in every row.
struct ShapeCase
{
    const char* kind; // the transcription's kind
    int typeId;
    const char* op; // the drawing call it makes
    float zoom, ox, oy;
    Area area;
    float pen;          // grid units; fills take the colour instead
    bool cornerLinked;  // corner members
    // CaseText writes 1 whenever cornerLinked is false, whatever stands here, and LinkInputs then
    // links nothing for it.
    float corner;       // the linked corner size (1 when unlinked)
    float start, sweep; // the arc
};

// The rows include awkward geometry on purpose: a line with width -2 runs leftwards, and a linked
// corner of 2.5 on a box 4 high asks for 5 units of height from two corners. The corner 0 row is
// linked too, so it differs from an unlinked corner, which counts as 1.
const ShapeCase kShapes[] = {
    {"line", 62, "DrawLine", 8, 0, 0, {1, 1, -2, 3}, 0.25f, false, 1, 0, 0},
    {"line", 62, "DrawLine", 16, 5, -3, {4, 2, 6, 1.5f}, 0.25f, false, 1, 0, 0},
    {"arc", 109, "DrawArc", 8, 0, 0, {1, 1, 4, 2}, 0.25f, false, 1, 0, 90},
    {"arc", 109, "DrawArc", 16, 7, 2, {0.5f, 1, 6, 2}, 0.1f, false, 1, 30, 100},
    {"ellipse", 221, "DrawEllipse", 8, 3, 4, {1, 1, 4, 2}, 0.25f, false, 1, 0, 0},
    {"ellipse", 221, "DrawEllipse", 16, 0, 0, {2, 0.5f, 3, 5}, 0.5f, false, 1, 0, 0},
    {"rect", 219, "DrawRectangle", 8, 0, 0, {1, 1, 4, 2}, 0.25f, false, 1, 0, 0},
    {"rect", 219, "DrawRectangle", 16, -8, 8, {1.5f, 2, 3, 1}, 0.125f, false, 1, 0, 0},
    {"rrect", 98, "DrawPath", 8, 0, 0, {1, 1, 6, 4}, 0.25f, false, 1, 0, 0},
    {"rrect", 98, "DrawPath", 16, 2, 2, {1, 1, 6, 4}, 0.25f, true, 0, 0, 0},
    {"rrect", 98, "DrawPath", 8, 0, 0, {1, 1, 6, 4}, 0.25f, true, 2.5f, 0, 0},
    {"fill", 220, "FillEllipse", 8, 0, 0, {1, 1, 4, 2}, 0, false, 1, 0, 0},
    {"fill", 220, "FillEllipse", 16, 4, 0, {1, 1, 4, 2}, 0, false, 1, 0, 0},
    {"fill", 218, "FillRectangle", 8, 0, 0, {1, 1, 4, 2}, 0, false, 1, 0, 0},
    {"fill", 218, "FillRectangle", 16, 0, 6, {0.25f, 1, 4, 2}, 0, false, 1, 0, 0},
    {"fill", 53, "FillPath", 8, 0, 0, {1, 1, 6, 4}, 0, false, 1, 0, 0},
    {"fill", 53, "FillPath", 16, 1, 1, {1, 1, 6, 4}, 0, true, 0.5f, 0, 0},
};

// A float source that keeps the stamps it is pulled with.
class StampedValue : public viewtest::Value
{
  public:
    using viewtest::Value::Value;
    float R2L_GetFloat(uint32_t stamp, int index) override
    {
        // The stamp is kept before the base class answers, so the list shows each pull in order,
        // repeated ones included.
        stamps.push_back(stamp);
        return viewtest::Value::R2L_GetFloat(stamp, index);
    }
    std::vector<uint32_t> stamps;
};

bool IsFill(const ShapeCase& c)
{
    // Kind is a char pointer, so a std::string is built to compare the text and not the addresses.
    return std::string(c.kind) == "fill";
}

// Links every input a shape case uses: area 1, pen or colour 2, corner or angles 3 and 4.
void LinkInputs(Panel& p, const ShapeCase& c, PenSource** pen = nullptr)
{
    p.LinkArea(1, c.area);
    if (IsFill(c))
        p.Link(2, new ColourSource(p.t.root, 0xFF2040C0));
    else
    {
        // The optional out parameter is set on this branch alone; for a fill the caller's pointer
        // keeps its old value.
        auto* s = p.Link(2, new PenSource(p.t.root, PenValue{0xFF102030, c.pen}));
        if (pen)
            *pen = s;
    }
    // Input 3 is the start angle for type 109 and the corner size for the rounded shapes. A row of
    // type 109 must therefore leave cornerLinked false, or input 3 would be linked twice.
    if (c.typeId == 109)
    {
        p.Link(3, new viewtest::Value(p.t.root, c.start));
        p.Link(4, new viewtest::Value(p.t.root, c.sweep));
    }
    if (c.cornerLinked)
        p.Link(3, new viewtest::Value(p.t.root, c.corner));
}

std::string CaseText(const ShapeCase& c)
{
    std::ostringstream s;
    s << c.kind << ' ' << c.zoom << ' ' << c.ox << ' ' << c.oy << ' ' << c.area.x << ' ' << c.area.y
      << ' ' << c.area.width << ' ' << c.area.height << ' ' << c.pen << ' '
      << (c.cornerLinked ? c.corner : 1.0f) << ' ' << c.start << ' ' << c.sweep;
    return s.str();
}

// Reading stops at the first token that is not a number. An empty or malformed line thus gives a
// short vector, which the caller notices by comparing sizes.
std::vector<float> Numbers(const std::string& line)
{
    std::istringstream in(line);
    std::vector<float> v;
    float f;
    while (in >> f)
        v.push_back(f);
    return v;
}
} // namespace

TEST(PanelShapes, GeometryMatchesTheTranscription)
{
    std::vector<std::string> args;
    for (const ShapeCase& c : kShapes)
        args.push_back(CaseText(c));
    // One Python process handles all cases: each is a single argument, and the answers come back
    // as one line per case in the same order.
    const std::string script =
        "import runpy, sys; sys.argv = ['x'] + sys.argv[1:]; runpy.run_path('" +
        std::string(KESTRUNE_SOURCE_ROOT) + "/tests/fixtures/gui/panel_shapes.py')";
    std::istringstream expected(utilstest::RunPython(script, args));
    for (const ShapeCase& c : kShapes)
    {
        SCOPED_TRACE(CaseText(c));
        std::string line;
        // A failed ASSERT leaves the whole test, so after a missing line no later case is compared
        // with another case's numbers.
        ASSERT_TRUE(std::getline(expected, line));
        const std::vector<float> want = Numbers(line);
        Panel p(c.typeId);
        LinkInputs(p, c);
        const std::vector<std::string> calls = Record(p, c.zoom, c.ox, c.oy);
        ASSERT_EQ(calls.size(), 1u);
        const RecordedPath got = ParseRecordedPath(calls[0]);
        EXPECT_EQ(got.op, c.op);
        // Left, Top, Right and Bottom dereference the result of a minimum or maximum search and
        // need at least one point, so this check must come before them.
        ASSERT_GE(got.xs.size(), 2u);
        std::vector<float> have;
        const std::string kind = c.kind;
        // For a line or an arc it matters which end is the start, and bounds would lose that: the
        // line from x = 1 with width -2 would look the same drawn the other way.
        if (kind == "line" || kind == "arc")
            have = {got.xs.front(), got.ys.front(), got.xs.back(), got.ys.back(), got.penWidth};
        else
            have = {got.Left(), got.Top(), got.Right(), got.Bottom(), got.penWidth};
        // Bounds alone need not reveal the corner size, so the point where the path starts is
        // compared as well, making seven values where the other kinds have five.
        if (kind == "rrect")
        {
            have.push_back(got.xs.front());
            have.push_back(got.ys.front());
        }
        ASSERT_EQ(have.size(), want.size());
        // Both sides have been through decimal text and float arithmetic, hence a small tolerance
        // in place of equality.
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(have[i], want[i], 2e-3) << "value " << i;
        // Comparing the whole log also proves that the pass went on below the element exactly
        // once.
        EXPECT_EQ(p.below->log, std::vector<std::string>{"draw"});
    }
}

TEST(PanelShapes, PensArePulledAtZoomOneWithThePassStampExceptByTheArc)
{
    for (const ShapeCase& c : kShapes)
    {
        if (IsFill(c))
            continue;
        SCOPED_TRACE(CaseText(c));
        Panel p(c.typeId);
        PenSource* pen = nullptr;
        LinkInputs(p, c, &pen);
        Record(p, c.zoom);
        // The pass runs at zoom 8 or 16, yet the pen must be asked for at 1. Comparing the whole
        // vector also rules out a second pull.
        ASSERT_EQ(pen->zooms, std::vector<float>{1.0f});
        ASSERT_EQ(pen->stamps.size(), 1u);
        // 500 is the default stamp of Panel::Draw, which Record leaves in place, so it identifies
        // the pass.
        if (c.typeId == 109)
            EXPECT_NE(pen->stamps[0], 500u);
        else
            EXPECT_EQ(pen->stamps[0], 500u);
    }
}

TEST(PanelShapes, TheArcPullsItsAnglesWithFreshStamps)
{
    Panel p(109);
    p.LinkArea(1, {1, 1, 4, 2});
    auto* pen = p.Link(2, new PenSource(p.t.root, PenValue{}));
    auto* start = p.Link(3, new StampedValue(p.t.root));
    auto* sweep = p.Link(4, new StampedValue(p.t.root));
    Record(p, 8);
    // The pen and the angles each got a stamp of their own, none of them the pass's.
    ASSERT_EQ(pen->stamps.size(), 1u);
    ASSERT_EQ(start->stamps.size(), 1u);
    ASSERT_EQ(sweep->stamps.size(), 1u);
    // The set drops duplicates, so four entries mean that all four stamps differ; pulls stamped
    // 501, 501 and 502 would leave three.
    const std::set<uint32_t> stamps{pen->stamps[0], start->stamps[0], sweep->stamps[0], 500u};
    EXPECT_EQ(stamps.size(), 4u);
}

TEST(PanelShapes, WithoutAreaPenOrColourNothingIsDrawnAndThePassGoesOn)
{
    for (int typeId : {62, 109, 221, 219, 98, 220, 218, 53, 96})
    {
        SCOPED_TRACE(typeId);
        // These types take a colour on input 2, the others a pen. The flag decides which kind of
        // source the last block links.
        const bool fill = typeId == 220 || typeId == 218 || typeId == 53 || typeId == 96;
        {
            Panel p(typeId); // nothing linked
            EXPECT_TRUE(Record(p, 8).empty());
            EXPECT_EQ(p.below->log, std::vector<std::string>{"draw"});
        }
        {
            Panel p(typeId); // an area but no pen or colour
            p.LinkArea(1, {1, 1, 2, 2});
            EXPECT_TRUE(Record(p, 8).empty());
            EXPECT_EQ(p.below->log, std::vector<std::string>{"draw"});
        }
        {
            Panel p(typeId); // a pen or colour whose producer has none
            p.LinkArea(1, {1, 1, 2, 2});
            // Here the input is linked but its source answers null, which is a different path from
            // having no link at all.
            if (fill)
                p.Link(2, new ColourSource(p.t.root, 0xFF000000))->none = true;
            else
                p.Link(2, new PenSource(p.t.root))->none = true;
            EXPECT_TRUE(Record(p, 8).empty());
            // The stamp is checked here and not the log: the pass must travel on once, under its
            // own stamp.
            EXPECT_EQ(p.below->stamps, std::vector<uint32_t>{500u});
        }
    }
}

// Unlike the shapes, type 370 does not hand the pass on. The log is read once at the end, so it
// covers the draw, the mouse event and the position query together.
TEST(PanelShapes, NothingBehindACustomDrawIsReached)
{
    Panel p(370);
    p.Link(1, new StringSource(p.t.root, "x"));
    EXPECT_TRUE(Record(p, 8).empty());
    CMouseEventInfo event(kMouseLeftDown, 1, 2, 8);
    p.element->L2R_MouseEvent(3, &event, 0);
    Gdiplus::PointF point(1, 1);
    EXPECT_EQ(p.element->L2R_GetMousePositionInfo(4, &point, 0), nullptr);
    EXPECT_TRUE(p.below->log.empty());
}

namespace
{
struct TextCase
{
    const char* name;
    bool font;
    bool format;
    const char* text;
    float zoom;
    const char* expected; // the recorded call after "DrawString "
};

// "Arial Black" stands for DejaVu Sans in the test fonts; Liberation Serif for "Times
// New Roman".
const TextCase kTexts[] = {
    {"defaults", false, false, "Level", 8,
     "\"Level\" DejaVu Sans 8px style=0 at 8,16,48,16 flags=0 align=1/1"},
    {"defaults at 16", false, false, "Level", 16,
     "\"Level\" DejaVu Sans 16px style=0 at 16,32,96,32 flags=0 align=1/1"},
    {"font", true, false, "Level", 8,
     "\"Level\" Liberation Serif 12px style=3 at 8,16,48,16 flags=0 align=1/1"},
    {"font and format", true, true, "Level", 16,
     "\"Level\" Liberation Serif 24px style=3 at 16,32,96,32 flags=4096 align=2/0"},
    {"empty", false, false, "", 8, "\"\" DejaVu Sans 8px style=0 at 8,16,48,16 flags=0 align=1/1"},
};
} // namespace

TEST(PanelText, FontFormatAndDefaults)
{
    for (const TextCase& c : kTexts)
    {
        SCOPED_TRACE(c.name);
        Panel p(96);
        // The expected rectangles are this area times the zoom: 1, 2, 6, 2 gives 8,16,48,16 at
        // zoom 8 and 16,32,96,32 at 16. Font sizes scale alike: 1.5 gives 12px and 24px, and
        // without a font the size is 1, giving 8px and 16px.
        p.LinkArea(1, {1, 2, 6, 2});
        p.Link(2, new ColourSource(p.t.root, 0xFF000000));
        auto* text = p.Link(3, new StringSource(p.t.root, c.text));
        FontSource* font = nullptr;
        FormatSource* format = nullptr;
        if (c.font)
            font = p.Link(4, new FontSource(p.t.root, FontValue{"Times New Roman", 1.5f, 3, 2}));
        if (c.format)
            format = p.Link(5, new FormatSource(p.t.root, StringFormatValue{4096, 2, 0}));
        const std::vector<std::string> calls = Record(p, c.zoom);
        // The empty string is no exception: it still makes one DrawString call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], std::string("DrawString ") + c.expected);
        EXPECT_EQ(text->stamps, std::vector<uint32_t>{500u});
        if (font)
        {
            EXPECT_EQ(font->zooms, std::vector<float>{1.0f});
            // The text is pulled with the pass's stamp, but the font and the format are not. Using
            // at() makes a font that was never pulled throw instead of reading past the end.
            EXPECT_NE(font->stamps.at(0), 500u);
        }
        if (format)
            EXPECT_NE(format->stamps.at(0), 500u);
        EXPECT_EQ(p.below->log, std::vector<std::string>{"draw"});
    }
}

// ---- pictures ------------------------------------------------------------------------------

namespace
{
// Every shape and a text, side by side on a white canvas at the zoom: the element's area
// in grid units, with the inputs the element takes.
struct Placed
{
    int typeId;
    Area area;
};
// The areas span 1 to 20 across and 1 to 6 down, leaving one unit of margin on the 21 by 7 canvas.
// The probe points and ink limits of the picture test depend on these positions.
const Placed kScene[] = {
    {62, {1, 1, 3, 2}},   {109, {5, 1, 3, 2}}, {221, {9, 1, 3, 2}},
    {219, {13, 1, 3, 2}}, {98, {17, 1, 3, 2}}, {220, {1, 4, 3, 2}},
    {218, {5, 4, 3, 2}},  {53, {9, 4, 3, 2}},  {96, {13, 4, 7, 2}},
};
// The picture test spells the same colour out by channel as its expected blue, so the two must
// change together.
constexpr Gdiplus::ARGB kInk = 0xFF2040C0;

void DrawScene(rig::Canvas& canvas, float zoom)
{
    for (const Placed& s : kScene)
    {
        Panel p(s.typeId);
        p.LinkArea(1, s.area);
        // A type missing from this list is given a colour source, so a new outlined shape in
        // kScene has to be added here too.
        const bool pen = s.typeId == 62 || s.typeId == 109 || s.typeId == 221 || s.typeId == 219 ||
                         s.typeId == 98;
        if (pen)
            p.Link(2, new PenSource(p.t.root, PenValue{kInk, 0.25f}));
        else
            p.Link(2, new ColourSource(p.t.root, kInk));
        if (s.typeId == 109)
        {
            p.Link(3, new viewtest::Value(p.t.root, 0));
            p.Link(4, new viewtest::Value(p.t.root, 90));
        }
        if (s.typeId == 96)
            p.Link(3, new StringSource(p.t.root, "Kestrune"));
        p.Draw(&canvas.g, zoom);
    }
}

} // namespace

TEST(PanelShapes, PicturesAtZoomsEightAndSixteen)
{
    for (float zoom : {8.0f, 16.0f})
    {
        SCOPED_TRACE(zoom);
        rig::Canvas canvas(int(21 * zoom), int(7 * zoom));
        canvas.g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        DrawScene(canvas, zoom);
        // The cast to int gives "panel_shapes_zoom8"; to_string on the float would append decimals
        // to the golden's name.
        const std::string name = "panel_shapes_zoom" + std::to_string(int(zoom));
        rig::ExpectGolden(canvas, name);
        // PIL: inside the three fills, on the rectangle's outline, and inside the outlines.
        const auto at = [zoom](float gx, float gy) {
            // Grid positions become pixels, so one list serves both zooms: (13, 2) is pixel (104,
            // 16) at zoom 8. The rectangle's left edge covers x 103 to 105 there, so that pixel is
            // fully inked and a tolerance of 0 holds.
            return std::array<int, 2>{int(gx * zoom), int(gy * zoom)};
        };
        const std::array<int, 4> blue{0x20, 0x40, 0xC0, 255}, white{255, 255, 255, 255};
        ExpectProbes(ProbeGoldenWithPil(name, {at(2.5f, 5), at(6.5f, 5), at(10.5f, 5), at(13, 2),
                                               at(14.5f, 2), at(2.5f, 0.5f)}),
                     {blue, blue, blue, blue, white, white}, 0);
        // No ink beyond the areas (grid 1 to 20 across) and half a pen width.
        const Gdiplus::Rect ink = canvas.Ink(); // left, top, right, bottom
        // The outermost pens reach 0.125 beyond the areas, and one more pixel is allowed for
        // smoothing: at zoom 8 the ink must lie between 7 - 1 = 6 and 161 + 1 = 162.
        EXPECT_GE(ink.X, int(0.875f * zoom) - 1);
        EXPECT_LE(ink.Width, int(20.125f * zoom) + 1);
    }
}
