// The edit box's colour, pen, font and string-format pulls: the values a String box's text
// stands for, reached through a connector of each type, and the drawing objects the values
// build.
#include "components/values/CInstAllEdit.h"
#include "engine/CInstInput.h"
#include "engine/ComponentFactory.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Pen.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace
{
struct Fixture
{
    Fixture()
    {
        box = dynamic_cast<CInstAllEdit*>(CreateComponentById(88, &t.engine, t.root, 4, 4));
        EXPECT_NE(box, nullptr);
        Place(t.root, box);
    }
    // A sink whose input of the type is linked to the box's output.
    CInstInput* Reader(int type)
    {
        auto* sink = Place(t.root, new TestSink(t.root, type));
        Wire(t.root, box, 0, sink, 0);
        return sink->m_inputs[0];
    }
    void Type(const char* text)
    {
        box->m_text = text;
        box->SendText();
    }
    TestEngine t;
    CInstAllEdit* box = nullptr;
};

TEST(EditBoxDrawingPulls, ColoursOfTheTextForms)
{
    Fixture f;
    CInstInput* in = f.Reader(kConnectorTypeColour);
    struct Case
    {
        const char* text;
        uint32_t argb;
    };
    const Case cases[] = {
        {"(255:64:64:64)", 0xFF404040u}, {"(300:-5:1:128)", 0xFF000180u},
        {"(300:-5:1)", 0xFFFFFFFFu},     {"tred", 0x80FF0000u},
        {"orange", 0xFFFFFFFFu},         {"Grey", 0xFF808080u},
    };
    for (const Case& c : cases)
    {
        f.Type(c.text);
        const ColourValue* colour = in->R2L_GetColor(f.t.engine.NewStamp());
        ASSERT_NE(colour, nullptr) << c.text;
        EXPECT_EQ(colour->argb, c.argb) << c.text;
        EXPECT_EQ(colour, &f.box->m_colour); // the box keeps what it hands out
    }
}

TEST(EditBoxDrawingPulls, PensTakeColourWidthTimesZoomAndDash)
{
    Fixture f;
    CInstInput* in = f.Reader(kConnectorTypePen);
    f.Type("RED,2,dot");
    const PenValue* pen = in->R2L_GetPen(f.t.engine.NewStamp(), 8.0f);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->colour, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(pen->width, 16.0f);
    EXPECT_EQ(pen->dashStyle, Gdiplus::DashStyleDot);
    EXPECT_EQ(pen->status, Gdiplus::Ok);

    // An empty text: a solid pen of 0.2 x zoom in the colour the last parse left.
    f.Type("");
    pen = in->R2L_GetPen(f.t.engine.NewStamp(), 8.0f);
    EXPECT_EQ(pen->colour, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(pen->width, 1.6f);
    EXPECT_EQ(pen->dashStyle, Gdiplus::DashStyleSolid);

    f.Type("(255:0:0:255),0.5,DashDotDot");
    pen = in->R2L_GetPen(f.t.engine.NewStamp(), 2.0f);
    EXPECT_EQ(pen->colour, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(pen->width, 1.0f);
    EXPECT_EQ(pen->dashStyle, Gdiplus::DashStyleDashDotDot);
    std::unique_ptr<Gdiplus::Pen> object = CreateGdiplusPen(*pen);
    EXPECT_FLOAT_EQ(object->GetWidth(), 1.0f);
    EXPECT_EQ(object->GetDashStyle(), Gdiplus::DashStyleDashDotDot);
    Gdiplus::Color c;
    object->GetColor(&c);
    EXPECT_EQ(c.GetValue(), 0xFF0000FFu);
}

TEST(EditBoxDrawingPulls, FontsTakeFamilySizeTimesZoomAndStyle)
{
    Fixture f;
    CInstInput* in = f.Reader(kConnectorTypeFont);
    struct Case
    {
        const char* text;
        float zoom;
        const char* family;
        float size;
        int style;
        int status;
    };
    const Case cases[] = {
        {"Courier New,1.5,bold italic", 4, "Courier New", 6, 3, Gdiplus::Ok},
        {"Arial,1,5", 8, "Arial", 8, 5, Gdiplus::Ok},
        {"", 10, "Arial", 10, 0, Gdiplus::Ok},
        {"No Such Family Anywhere,2,strike", 1, "No Such Family Anywhere", 2, 8,
         Gdiplus::FontFamilyNotFound},
    };
    for (const Case& c : cases)
    {
        f.Type(c.text);
        const FontValue* font = in->R2L_GetFont(f.t.engine.NewStamp(), c.zoom);
        ASSERT_NE(font, nullptr) << c.text;
        EXPECT_EQ(font->family, CString(c.family)) << c.text;
        EXPECT_FLOAT_EQ(font->size, c.size) << c.text;
        EXPECT_EQ(font->style, c.style) << c.text;
        EXPECT_EQ(font->unit, Gdiplus::UnitPixel) << c.text;
        EXPECT_EQ(font->status, c.status) << c.text;
        std::unique_ptr<Gdiplus::Font> object = CreateGdiplusFont(*font);
        EXPECT_EQ(object->GetLastStatus(), c.status) << c.text;
        EXPECT_FLOAT_EQ(object->GetSize(), c.size) << c.text;
        EXPECT_EQ(object->GetStyle(), c.style) << c.text;
    }
}

TEST(EditBoxDrawingPulls, StringFormatsTakeFlagsAndAlignments)
{
    Fixture f;
    CInstInput* in = f.Reader(kConnectorTypeStringFormat);
    struct Case
    {
        const char* text;
        int flags;
        int alignment;
        int lineAlignment;
    };
    const Case cases[] = {
        {"0,cent,bott", 0, 1, 2},
        {"vert nowrap", 4098, 0, 0},
        {"righttoleft,far,down", 1, 2, 2},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        f.Type(c.text);
        const StringFormatValue* format = in->R2L_GetStringFormat(f.t.engine.NewStamp());
        ASSERT_NE(format, nullptr) << c.text;
        EXPECT_EQ(format->flags, c.flags) << c.text;
        EXPECT_EQ(format->alignment, c.alignment) << c.text;
        EXPECT_EQ(format->lineAlignment, c.lineAlignment) << c.text;
        EXPECT_EQ(format->status, Gdiplus::Ok) << c.text;
        std::unique_ptr<Gdiplus::StringFormat> object = CreateGdiplusStringFormat(*format);
        EXPECT_EQ(object->GetFormatFlags(), c.flags) << c.text;
        EXPECT_EQ(object->GetAlignment(), c.alignment) << c.text;
        EXPECT_EQ(object->GetLineAlignment(), c.lineAlignment) << c.text;
    }
}

} // namespace
