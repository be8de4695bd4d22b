// The multi-line text box read as the other connector types: booleans, areas, colours, pens,
// fonts, string formats and arrays, one table of texts per reading, and the held results (the
// colour a pen reading leaves, arrays read again only after the text changed).
#include "components/gui/CInstMultiLineEdit.h"
#include "components/values/TextForms.h"
#include "engine/ComponentFactory.h"
#include "platform/text/Numbers.h"
#include "platform/text/StringUtils.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace modeltest;

namespace
{
struct Box
{
    Box()
    {
        box = dynamic_cast<CInstMultiLineEdit*>(CreateComponentById(236, &t.engine, t.root, 0, 0));
        Place(t.root, box);
    }
    CInstMultiLineEdit* Text(const char* text)
    {
        CMultiLineStateData s;
        s.m_text = text;
        box->SetData(&s);
        return box;
    }
    TestEngine t;
    CInstMultiLineEdit* box = nullptr;
};

TEST(MultiLineConversions, BooleansAndAreas)
{
    Box b;
    const struct
    {
        const char* text;
        bool value;
    } booleans[] = {{"yes", true}, {"TRUE", true},  {"t", true}, {"Y", true},   {"On", true},
                    {"1", false},  {"yes ", false}, {"", false}, {"off", false}};
    for (const auto& c : booleans)
        EXPECT_EQ(b.Text(c.text)->R2L_GetBoolean(1, 0), c.value) << c.text;

    const struct
    {
        const char* text;
        float x, y, w, h;
    } areas[] = {
        {"  10, 20 , 30,40  ", 10, 20, 30, 40},
        {"10", 0, 0, 0, 10},
        {"1,2", 1, 0, 0, 2},
        {"1,2,3", 1, 2, 0, 3},
        {"1.5,2.5,3.5,4.5,9", 1.5f, 2.5f, 3.5f, 4.5f},
        {"a,b,c,d", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const auto& c : areas)
    {
        const AreaValue* a = b.Text(c.text)->R2L_GetArea(1, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->x, c.x) << c.text;
        EXPECT_EQ(a->y, c.y) << c.text;
        EXPECT_EQ(a->width, c.w) << c.text;
        EXPECT_EQ(a->height, c.h) << c.text;
    }
}

TEST(MultiLineConversions, Colours)
{
    Box b;
    const struct
    {
        const char* text;
        uint32_t argb;
    } colours[] = {
        {"(255:10:20:30)", 0xFF0A141E},
        {"(300:-5:20:30)", 0xFF00141E},
        {"(1:2:3)", 0xFFFFFFFF},
        {"tred", 0x80FF0000},
        {"GREY", 0xFF808080},
        {"((0:1:2:3))", 0x00010203},
        {"()", 0xFFFFFFFF},
        {"purple", 0xFFFFFFFF},
        {"", 0xFFFFFFFF},
    };
    for (const auto& c : colours)
        EXPECT_EQ(b.Text(c.text)->R2L_GetColor(1, 0)->argb, c.argb) << c.text;
}

TEST(MultiLineConversions, PensKeepTheirColour)
{
    Box b;
    // No colour read yet: an empty text gives the opaque black of a new box.
    const PenValue* pen = b.Text("")->R2L_GetPen(1, 1.5f, 0);
    EXPECT_EQ(pen->colour, 0xFF000000u);
    EXPECT_EQ(pen->width, 0.2f * 1.5f);
    EXPECT_EQ(pen->dashStyle, 0);
    const struct
    {
        const char* text;
        uint32_t colour;
        float width;
        int dash;
    } pens[] = {
        {"red, 2, dot", 0xFFFF0000, 3, 2},    {"blue,1,DASHDOTDOT", 0xFF0000FF, 1.5f, 4},
        {"green,1,4", 0xFF00FF00, 1.5f, 4},   {"green,1,dashes", 0xFF00FF00, 1.5f, 0},
        {"(128:1:2:3)", 0x80010203, 0.3f, 0}, {"nothing,0.5", 0xFFFFFFFF, 0.75f, 0},
    };
    for (const auto& c : pens)
    {
        pen = b.Text(c.text)->R2L_GetPen(1, 1.5f, 0);
        EXPECT_EQ(pen->colour, c.colour) << c.text;
        EXPECT_FLOAT_EQ(pen->width, c.width) << c.text;
        EXPECT_EQ(pen->dashStyle, c.dash) << c.text;
        EXPECT_EQ(pen->status, 0) << c.text;
    }
    // The pen's first piece is the colour the box holds from then on: the colour pull answers
    // the held value, which a pen of an empty text takes.
    const ColourValue* held = b.Text("tgreen")->R2L_GetColor(1, 0);
    b.Text("red, 2, dot")->R2L_GetPen(1, 1.5f, 0);
    EXPECT_EQ(held->argb, 0xFFFF0000u);
    EXPECT_EQ(b.Text("")->R2L_GetPen(1, 1, 0)->colour, 0xFFFF0000u);
    // The colour pull reads the whole text again.
    EXPECT_EQ(b.Text("red, 2, dot")->R2L_GetColor(1, 0)->argb, 0xFFFFFFFFu);
    b.Text("tblue")->R2L_GetColor(1, 0);
    EXPECT_EQ(b.Text("")->R2L_GetPen(1, 1, 0)->colour, 0x800000FFu);
}

TEST(MultiLineConversions, FontsAndFormats)
{
    Box b;
    const struct
    {
        const char* text;
        const char* family;
        float size;
        int style;
    } fonts[] = {
        {"Verdana, 12, bold italic", "Verdana", 24, 3},
        {"Verdana", "Arial", 2, 0},
        {"", "Arial", 2, 0},
        {"Courier New,1.5,strike underline", "Courier New", 3, 12},
        {"Arial,2,5", "Arial", 4, 5},
    };
    for (const auto& c : fonts)
    {
        const FontValue* f = b.Text(c.text)->R2L_GetFont(1, 2.0f, 0);
        EXPECT_EQ(f->family, c.family) << c.text;
        EXPECT_EQ(f->size, c.size) << c.text;
        EXPECT_EQ(f->style, c.style) << c.text;
        EXPECT_EQ(f->unit, Gdiplus::UnitPixel) << c.text;
    }
    const struct
    {
        const char* text;
        int flags, alignment, lineAlignment;
    } formats[] = {
        {"0, center, bottom", 0, 1, 2},
        {"4096", 4096, 0, 0},
        {"nowrap vert", 4098, 0, 0},
        {"righttoleft,far,down", 1, 2, 2},
        {"0,right,cent", 0, 2, 1},
        {"7,3,9", 7, 3, 9},
        {"", 0, 0, 0},
    };
    for (const auto& c : formats)
    {
        const StringFormatValue* f = b.Text(c.text)->R2L_GetStringFormat(1, 0);
        EXPECT_EQ(f->flags, c.flags) << c.text;
        EXPECT_EQ(f->alignment, c.alignment) << c.text;
        EXPECT_EQ(f->lineAlignment, c.lineAlignment) << c.text;
    }
}

TEST(MultiLineConversions, ArraysAreHeldUntilTheTextChanges)
{
    Box b;
    const struct
    {
        const char* text;
        std::vector<float> floats;
        std::vector<int32_t> ints;
    } arrays[] = {
        {"1.5\r\n2\r\n3", {1.5f, 2, 3}, {1, 2, 3}},
        {"1, 2,", {1, 2, 0}, {1, 2, 0}},
        {" 4 ,\r\n, x", {4, 0, 0}, {4, 0, 0}},
        {"-1e3,2.9", {-1000, 2.9f}, {-1, 2}},
    };
    for (const auto& c : arrays)
    {
        ASSERT_NE(b.Text(c.text)->R2L_GetFloatArray(1, 0), nullptr) << c.text;
        EXPECT_EQ(*b.box->R2L_GetFloatArray(1, 0), c.floats) << c.text;
        EXPECT_EQ(*b.box->R2L_GetIntArray(1, 0), c.ints) << c.text;
    }
    std::vector<CString>* strings = b.Text("a, b ,c")->R2L_GetStringArray(1, 0);
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(*strings, (std::vector<CString>{"a", "b", "c"}));
    EXPECT_EQ(b.box->R2L_GetStringArray(2, 0), strings); // the same stored array
    b.Text("");
    EXPECT_EQ(b.box->R2L_GetFloatArray(1, 0), nullptr);
    EXPECT_EQ(b.box->R2L_GetIntArray(1, 0), nullptr);
    EXPECT_EQ(b.box->R2L_GetStringArray(1, 0), nullptr);
}
// The pieces the readings cut are SplitString's (with trimming and line breaks) on texts
// of separators, line-break bytes, blanks and digits in every order; the floats are atof's.
TEST(MultiLineConversions, PiecesAndNumbersAreTheGeneralReadersOnes)
{
    std::mt19937 random(37);
    const char alphabet[] = {',', '\r', '\n', ' ', '\t', '1', '.', 'x', '-', 'e'};
    for (int round = 0; round < 4000; ++round)
    {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k)
            text += alphabet[random() % sizeof alphabet];
        CStringList expected;
        SplitString(text.c_str(), expected, ",", true, true);
        EXPECT_EQ(textforms::SplitFields(text.c_str()),
                  std::vector<CString>(expected.begin(), expected.end()))
            << testing::PrintToString(text);
    }
    const char* numbers[] = {"0x1p3",  "0X10",  "+5",       "+-5",         "1e400", "-1e400",
                             "1e-400", "inf",   "-nan",     "3abc",        "",      "-",
                             ".",      "1e",    "1e+",      ".5",          "5.",    "-.5",
                             "2.5f",   "7e-46", "Infinity", "3.4028236e38"};
    for (const char* n : numbers)
    {
        const std::vector<float> got = textforms::ParseFloatArray(CString(n) + ",0");
        ASSERT_FALSE(got.empty()) << n;
        const float expected = static_cast<float>(kestrune::ParseDoubleC(n));
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got[0])) << n;
        else
            EXPECT_EQ(got[0], expected) << n;
    }
}
} // namespace
