// The text forms of drawing values, through the edit box's pulls and the parsers themselves.
#include "components/values/TextForms.h"
#include "components/values/CInstAllEdit.h"
#include "engine/ComponentFactory.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <memory>

using namespace modeltest;

namespace
{
TEST(TextForms, Colours)
{
    const struct
    {
        const char* text;
        uint32_t argb;
    } cases[] = {
        {"(255:64:64:64)", 0xFF404040},
        {"(300:-5:1:128)", 0xFF000180},
        {"(300:-5:1)", 0xFFFFFFFF},
        {"tred", 0x80FF0000},
        {"orange", 0xFFFFFFFF},
        {"Grey", 0xFF808080},
        {"((( 1 : 2 : 3 : 4 )))", 0x01020304},
        {"()", 0xFFFFFFFF},
        {"", 0xFFFFFFFF},
        {"(1:2:3:4:5)", 0xFFFFFFFF},
        {"TBLACK", 0x80000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textforms::ParseColour(c.text), c.argb) << c.text;
}

TEST(TextForms, PensFontsAndFormats)
{
    uint32_t colour = 0xFF123456;
    textforms::PenForm pen = textforms::ParsePen("RED,2,dot", 8.0f, colour);
    EXPECT_EQ(pen.colour, 0xFFFF0000u);
    EXPECT_EQ(pen.width, 16.0f);
    EXPECT_EQ(pen.dashStyle, 2);
    colour = 0xFF123456;
    pen = textforms::ParsePen("", 8.0f, colour);
    EXPECT_EQ(pen.colour, 0xFF123456u);
    EXPECT_EQ(pen.width, 0.2f * 8.0f);
    EXPECT_EQ(pen.dashStyle, 0);
    EXPECT_EQ(textforms::ParsePen("blue,1,DashDotDot", 1, colour).dashStyle, 4);
    EXPECT_EQ(textforms::ParsePen("blue,1,dashes", 1, colour).dashStyle, 0);

    textforms::FontForm font = textforms::ParseFont("Courier New,1.5,bold italic");
    EXPECT_EQ(font.family, "Courier New");
    EXPECT_EQ(font.size, 1.5f);
    EXPECT_EQ(font.style, 3);
    EXPECT_EQ(textforms::ParseFont("Arial,1,5").style, 5);
    EXPECT_EQ(textforms::ParseFont("").family, "Arial");
    EXPECT_EQ(textforms::ParseFont(",2").family, "");

    textforms::StringFormatForm f = textforms::ParseStringFormat("0,cent,bott");
    EXPECT_EQ(f.alignment, 1);
    EXPECT_EQ(f.lineAlignment, 2);
    EXPECT_EQ(textforms::ParseStringFormat("vert nowrap").flags, 4098);
    EXPECT_EQ(textforms::ParseStringFormat("righttoleft,far,down").flags, 1);
    EXPECT_EQ(textforms::ParseStringFormat("righttoleft,far,down").alignment, 2);
    EXPECT_EQ(textforms::ParseStringFormat("righttoleft,far,down").lineAlignment, 2);
    EXPECT_EQ(textforms::ParseStringFormat("4096,2,1").flags, 4096);
}

TEST(TextForms, AreasAndArraysThroughTheBox)
{
    TestEngine t;
    std::unique_ptr<CInst> made(CreateComponentById(88, &t.engine, t.root, 0, 0));
    auto* box = dynamic_cast<CInstAllEdit*>(made.get());
    ASSERT_NE(box, nullptr);
    auto area = [&](const char* text)
    {
        box->m_text = text;
        box->SendText();
        return *box->R2L_GetArea(box->NewStamp(), 0);
    };
    AreaValue a = area("1,2,3,4");
    EXPECT_EQ((std::vector<float>{a.x, a.y, a.width, a.height}), (std::vector<float>{1, 2, 3, 4}));
    a = area("5");
    EXPECT_EQ((std::vector<float>{a.x, a.y, a.width, a.height}), (std::vector<float>{0, 0, 0, 5}));
    a = area("1,2,3");
    EXPECT_EQ((std::vector<float>{a.x, a.y, a.width, a.height}), (std::vector<float>{1, 2, 0, 3}));
    a = area("1,2,3,4,5");
    EXPECT_EQ(a.height, 4.0f);
    a = area("");
    EXPECT_EQ((std::vector<float>{a.x, a.y, a.width, a.height}), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(box->R2L_GetFloatArray(1, 0), nullptr);
    EXPECT_EQ(box->R2L_GetIntArray(1, 0), nullptr);
    EXPECT_EQ(box->R2L_GetStringArray(1, 0), nullptr);

    box->m_text = "1, 2 ,x,,3";
    box->SendText();
    ASSERT_NE(box->R2L_GetFloatArray(2, 0), nullptr);
    EXPECT_EQ(*box->R2L_GetFloatArray(2, 0), (std::vector<float>{1, 2, 0, 0, 3}));
    EXPECT_EQ(*box->R2L_GetIntArray(2, 0), (std::vector<int32_t>{1, 2, 0, 0, 3}));
    EXPECT_EQ(*box->R2L_GetStringArray(2, 0), (std::vector<CString>{"1", "2", "x", "", "3"}));
    // The cache is kept until the string changes.
    std::vector<float>* cached = box->R2L_GetFloatArray(3, 0);
    EXPECT_EQ(box->R2L_GetFloatArray(4, 0), cached);
    box->m_text = "7";
    box->SendText();
    EXPECT_EQ(*box->R2L_GetFloatArray(5, 0), (std::vector<float>{7}));
}
} // namespace
