// The pen, font and string-format components: widths at the puller's zoom, dash words, font
// families resolved against the installed ones (fontconfig's fc-list as the oracle, Windows
// names counted when their stand-in is installed), style and format keywords, and the
// creation status each description carries.
#include "components/gui/CInstFont.h"
#include "components/gui/CInstPen.h"
#include "components/gui/CInstStringFormat.h"
#include "engine/CInstInput.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/gdiplus/Pen.h"
#include "tests/gui/GuiValueRig.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace guivaluerig;

namespace
{
// Returns the installed families as the tests' oracle. Each caller needs a non-empty list; the
// tests that loop over it or take its front or back assert that first.
std::vector<std::string> InstalledByFcList()
{
    return pythonoracle::Lines(pythonoracle::Run("gui/fonts.py", {}));
}
} // namespace

// ---- pen ----

TEST(Pen, WidthIsThicknessTimesZoomElseAFifthOfAGridUnit)
{
    TestEngine t;
    auto* pen = Make<CInstPen>(t, 214);
    ASSERT_NE(pen, nullptr);
    TestSource* thickness = Source(t, kFloat, pen, 1);
    TestSink* sink = Sink(t, pen, 0, kConnectorTypePen);
    struct
    {
        // The thickness counts only when it is above zero, otherwise 0.2 grid units stand in: 0.5
        // at zoom 8 gives 4, while 0 at zoom 8 gives 0.2 * 8 = 1.6 and -3 at zoom 2 gives 0.4.
        float thickness, zoom, width;
    } const cases[] = {{0.5f, 8, 4}, {0.5f, 1, 0.5f}, {0, 8, 1.6f}, {-3, 2, 0.4f}, {0, 1, 0.2f}};
    for (const auto& c : cases)
    {
        thickness->f = c.thickness;
        // The pull goes through the sink's linked input, so the zoom has to arrive by way of the
        // connector and not by a direct call on the pen.
        const PenValue* p = sink->m_inputs[0]->R2L_GetPen(sink->Stamp(), c.zoom);
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->width, c.width) << c.thickness << " at " << c.zoom;
        EXPECT_EQ(p->colour, 0xFF000000u); // unlinked colour: opaque black
        EXPECT_EQ(p->status, Gdiplus::Ok);
        // The description already holds the zoomed width; the pen built from it must not scale it
        // again.
        EXPECT_EQ(CreateGdiplusPen(*p)->GetWidth(), p->width);
    }
}

TEST(Pen, DashWordsInAnyCaseOrNumbersElseSolid)
{
    TestEngine t;
    auto* pen = Make<CInstPen>(t, 214);
    ASSERT_NE(pen, nullptr);
    Colour(t, pen, 0, 0x80112233);
    TestSource* dash = Source(t, kString, pen, 2);
    struct
    {
        const char* word;
        // The word has to match as a whole: "dash dot" and " dash" stay solid, since neither inner
        // nor leading spaces are skipped. Numbers count from 1 to 4 only, so "5" is solid too.
        int style;
    } const cases[] = {{"dash", 1},       {"Dash", 1},  {"DASH", 1},     {"1", 1},
                       {"dot", 2},        {"2", 2},     {"DashDot", 3},  {"3", 3},
                       {"dashdotdot", 4}, {"4", 4},     {"dash dot", 0}, {"5", 0},
                       {"", 0},           {"solid", 0}, {" dash", 0}};
    for (const auto& c : cases)
    {
        dash->s = c.word;
        // The stamp stays 1 while the word changes, so the pen must read its input again at each
        // pull and may not answer from a value kept for that stamp.
        const PenValue* p = pen->R2L_GetPen(1, 1.0f, 0);
        EXPECT_EQ(p->dashStyle, c.style) << c.word;
        EXPECT_EQ(p->colour, 0x80112233u);
        EXPECT_EQ(static_cast<int>(CreateGdiplusPen(*p)->GetDashStyle()), c.style);
    }
}

TEST(Pen, EachPullReplacesThePreviousPenAndEveryTriggerGoesOn)
{
    TestEngine t;
    auto* pen = Make<CInstPen>(t, 214);
    ASSERT_NE(pen, nullptr);
    TestSource* thickness = Source(t, kFloat, pen, 1);
    TestSink* sink = Sink(t, pen, 0, kConnectorTypePen);
    thickness->f = 1;
    const PenValue* first = pen->R2L_GetPen(1, 2.0f, 0);
    // This is checked before the next pull because the pointer leads to a value that the next pull
    // replaces.
    EXPECT_EQ(first->width, 2.0f);
    thickness->f = 3;
    const PenValue* second = pen->R2L_GetPen(2, 2.0f, 0);
    EXPECT_EQ(second->width, 6.0f); // the previous pull's value is gone
    pen->L2R_TriggerId(9, 0);
    pen->L2R_TriggerId(9, 2);
    // Both triggers carry stamp 9 and both must arrive: a stamp seen before is not swallowed.
    EXPECT_EQ(sink->stamps, (std::vector<uint32_t>{9, 9}));
}

// ---- font ----

TEST(FontNames, EveryFamilyFcListAnswersResolvesToItselfAndOtherCasesDoNot)
{
    const std::vector<std::string> installed = InstalledByFcList();
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(installed.empty());
    for (const std::string& name : installed)
    {
        EXPECT_EQ(ResolveFontName(name.c_str(), ""), name.c_str()) << name;
        std::string lower = name;
        // std::tolower is undefined for negative values other than EOF, and bytes outside ASCII
        // are negative where char is signed; hence the unsigned char parameter.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // A family whose name is already lower case, or whose lower-case form is installed as
        // well, would rightly resolve to itself, so it is left out.
        if (std::find(installed.begin(), installed.end(), lower) == installed.end())
        {
            // The proper spelling is handed in as the fallback, so the result must be that
            // spelling and not the lower-case one asked for.
            EXPECT_EQ(ResolveFontName(lower.c_str(), name.c_str()), name.c_str()) << lower;
        }
    }
}

TEST(FontNames, WindowsNamesCountWhenTheirStandInIsInstalledAndFallbacksGoInOrder)
{
    const std::vector<std::string> installed = InstalledByFcList();
    const auto has = [&installed](const char* n)
    { return std::find(installed.begin(), installed.end(), n) != installed.end(); };
    // Tahoma and Verdana stand on DejaVu Sans, Arial on Liberation Sans.
    const char* tahoma = has("DejaVu Sans") ? "Tahoma" : "Arial";
    EXPECT_EQ(ResolveFontName("Tahoma", ""), tahoma);
    // Both fallbacks stand on the same font, so getting Tahoma and not Verdana shows that the
    // first usable name wins.
    EXPECT_EQ(ResolveFontName("No Such Family", "Tahoma, Verdana"), tahoma);
    // The line break after the comma must be dropped from the name, or Verdana would not be
    // recognised.
    EXPECT_EQ(ResolveFontName("No Such Family", "Nothing,\r\nVerdana"),
              has("DejaVu Sans") ? "Verdana" : "Arial");
    EXPECT_EQ(ResolveFontName("No Such Family", ""), "Arial");
    // Fallbacks are matched by case like the requested name: "tahoma" is refused and Arial is the
    // last resort.
    EXPECT_EQ(ResolveFontName("No Such Family", "tahoma, Nothing"), "Arial");
    // The lower-case name is not the installed one: fallbacks, then Arial all the same.
    EXPECT_EQ(ResolveFontName("arial", ""), "Arial");
    EXPECT_EQ(ResolveFontName("arial", "Verdana"), has("DejaVu Sans") ? "Verdana" : "Arial");
    if (has("Liberation Sans"))
    {
        EXPECT_EQ(ResolveFontName("Arial", "Verdana"), "Arial");
    }
}

TEST(FontStyle, NumbersAsTheyAreElseKeywordsAnywhere)
{
    struct
    {
        const char* text;
        // Keywords add up as bits: italic 2 and underline 4 give 6, strike 8 and bold 1 give 9,
        // even when written together. A number is taken as it is, sign included and leading spaces
        // skipped, but a zero lets the keywords decide, so "0 bold" is 1.
        int style;
    } const cases[] = {{"", 0},      {"bold italic", 3}, {"Italic, Underline", 6}, {"1", 1},
                       {"5", 5},     {"heavy", 0},       {"StrikeBold", 9},        {"0 bold", 1},
                       {"  12", 12}, {"-1", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(FontStyleOf(c.text), c.style) << c.text;
}

TEST(Font, EmSizeIsSizeTimesZoomInPixelsElseOneGridUnit)
{
    TestEngine t;
    auto* font = Make<CInstFont>(t, 215);
    ASSERT_NE(font, nullptr);
    TestSource* size = Source(t, kFloat, font, 1);
    TestSource* style = Source(t, kString, font, 2);
    TestSink* sink = Sink(t, font, 0, kConnectorTypeFont);
    style->s = "bold";
    struct
    {
        // A size of zero or less counts as 1 before the zoom is applied: -4 at zoom 2 gives 2,
        // where 12 gives 24.
        float size, zoom, em;
    } const cases[] = {{12, 2, 24}, {0, 2, 2}, {-4, 2, 2}, {1.5f, 8, 12}};
    for (const auto& c : cases)
    {
        size->f = c.size;
        const FontValue* f = sink->m_inputs[0]->R2L_GetFont(sink->Stamp(), c.zoom);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size, c.em);
        EXPECT_EQ(f->unit, Gdiplus::UnitPixel);
        EXPECT_EQ(f->style, 1);
        EXPECT_EQ(f->family, "Arial"); // an unlinked family keeps the one in use
        EXPECT_EQ(f->status, Gdiplus::Ok);
    }
}

TEST(Font, TheResolvedNameIsKeptAndAnEmptyNameKeepsIt)
{
    TestEngine t;
    auto* font = Make<CInstFont>(t, 215);
    ASSERT_NE(font, nullptr);
    TestSource* family = Source(t, kString, font, 0);
    TestSource* fallbacks = Source(t, kString, font, 3);
    const std::vector<std::string> installed = InstalledByFcList();
    ASSERT_FALSE(installed.empty());
    family->s = installed.back().c_str();
    EXPECT_EQ(font->R2L_GetFont(1, 1, 0)->family, installed.back().c_str());
    family->s = "";
    // An empty name is not looked up at all; the family resolved at the pull before stays.
    EXPECT_EQ(font->R2L_GetFont(2, 1, 0)->family, installed.back().c_str());
    family->s = "No Such Family";
    fallbacks->s = installed.front().c_str();
    EXPECT_EQ(font->R2L_GetFont(3, 1, 0)->family, installed.front().c_str());
    // Not installed: resolved again at the next pull, now without usable fallbacks.
    fallbacks->s = "Nothing";
    // Unlike an empty name, an unknown one does not keep the earlier family: the answer drops to
    // Arial.
    EXPECT_EQ(font->R2L_GetFont(4, 1, 0)->family, "Arial");
    TestSink* sink = Sink(t, font, 0, kConnectorTypeFont);
    font->L2R_TriggerId(6, 1);
    font->L2R_TriggerId(6, 3);
    EXPECT_EQ(sink->stamps, (std::vector<uint32_t>{6, 6}));
}

// ---- string format ----

TEST(StringFormat, FlagsAndAlignmentsFromNumbersOrKeywords)
{
    TestEngine t;
    auto* format = Make<CInstStringFormat>(t, 216);
    ASSERT_NE(format, nullptr);
    TestSource* texts[3];
    // The loop links inputs 0, 1 and 2, which are flags, alignment and line alignment in that
    // order.
    for (int i = 0; i < 3; ++i)
        texts[i] = Source(t, kString, format, i);
    TestSink* sink = Sink(t, format, 0, kConnectorTypeStringFormat);
    struct
    {
        const char* flags;
        const char* alignment;
        const char* lineAlignment;
        // Flag keywords add up: right-to-left 1, vertical 2 and nowrap 4096 make 4099, and "vert"
        // is enough for vertical. For the alignments centre wins over right or bottom wherever it
        // stands, and "middle" is no keyword, so it gives 0.
        int f, a, l;
        int status;
    } const cases[] = {
        {"", "", "", 0, 0, 0, Gdiplus::Ok},
        {"vertical, nowrap", "centre", "bottom", 4098, 1, 2, Gdiplus::Ok},
        {"RightToLeft", "right", "down", 1, 2, 2, Gdiplus::Ok},
        {"4096", "left", "middle", 4096, 0, 0, Gdiplus::Ok},
        {"0", "far", "far", 0, 2, 2, Gdiplus::Ok},
        {"nowrap vert righttoleft", "2", "1", 4099, 2, 1, Gdiplus::Ok},
        {"", "centre right", "bottom centre", 0, 1, 1, Gdiplus::Ok},
        {"", "7", "", 0, 7, 0, Gdiplus::InvalidParameter},
    };
    for (const auto& c : cases)
    {
        texts[0]->s = c.flags;
        texts[1]->s = c.alignment;
        texts[2]->s = c.lineAlignment;
        const StringFormatValue* v = sink->m_inputs[0]->R2L_GetStringFormat(sink->Stamp());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->flags, c.f) << c.flags;
        EXPECT_EQ(v->alignment, c.a) << c.alignment;
        EXPECT_EQ(v->lineAlignment, c.l) << c.lineAlignment;
        // An alignment of 7 is passed on unclamped; only the status tells the puller that no valid
        // format comes of it, and the description itself is still returned.
        EXPECT_EQ(v->status, c.status) << c.alignment;
    }
    format->L2R_TriggerId(4, 2);
    // The pulls above leave no stamps behind; only the one trigger is recorded.
    EXPECT_EQ(sink->stamps, (std::vector<uint32_t>{4}));
}
