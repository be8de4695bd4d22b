/*
 * Builds the drawable shapes directly and checks their values, geometry and change reports without
 * painting anything. Shadow drawing is observed through a shape that logs its draw calls, and text
 * sizes come from a fake measurer with preset widths. The label and title shapes carry an inner
 * text object, so their tests set the outer rectangle or colour and then read how the inner parts
 * followed.
 */
#include "gui/CGOShapes.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "tests/support/FakeTextMeasurer.h"
#include "tests/support/RecordingShape.h"

#include <gtest/gtest.h>

#include <cmath>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// Compares with a tolerance because the expected positions are float sums, such as 8.2 + 0.11,
// that need not be bit-equal to the literal.
void ExpectRect(const RectF& r, float x, float y, float w, float h)
{
    EXPECT_NEAR(r.X, x, 1e-5);
    EXPECT_NEAR(r.Y, y, 1e-5);
    EXPECT_NEAR(r.Width, w, 1e-5);
    EXPECT_NEAR(r.Height, h, 1e-5);
}
} // namespace

TEST(GraphicsObj, ConstructionValuesAndSetters)
{
    CGraphicsObj obj(RectF(1, 2, 3, 4));
    EXPECT_EQ(obj.GetKind(), 0);
    EXPECT_TRUE(obj.IsVisible());
    EXPECT_EQ(obj.GetColour(), 0xFF000000u);
    EXPECT_EQ(obj.GetColour2(), 0x80808080u);
    EXPECT_FLOAT_EQ(obj.GetShadowOffset(), 0.4f);
    EXPECT_EQ(obj.GetSize(nullptr), Gdiplus::SizeF(3, 4));

    // A setter answers whether the value changed, so setting the default again gives false.
    EXPECT_FALSE(obj.SetColour(0xFF000000));
    EXPECT_TRUE(obj.SetColour(0xFF112233));
    EXPECT_EQ(obj.GetColour(), 0xFF112233u);
    EXPECT_FALSE(obj.SetColour2(0x80808080));
    EXPECT_FALSE(obj.SetVisible(true));
    EXPECT_TRUE(obj.SetVisible(false));
    EXPECT_FALSE(obj.SetShadowOffset(0.4f));
    EXPECT_TRUE(obj.SetShadowOffset(NAN));
    EXPECT_TRUE(obj.SetShadowOffset(NAN)); // a NaN never equals the old value
}

// The shadow takes half the shape's alpha, rounded down, over a fixed grey: 0xFF becomes 0x7F,
// 0x80 becomes 0x40 and 0x01 becomes 0.
TEST(GraphicsObj, ShadowIsHalfAlphaGreyMovedByTheOffsetAndRestoresTheColour)
{
    struct Case
    {
        Gdiplus::ARGB colour, shadow;
    };
    for (Case c :
         {Case{0xFF123456, 0x7F808080}, Case{0x80FFFFFF, 0x40808080}, Case{0x01000000, 0x00808080}})
    {
        std::vector<DrawCall> log;
        RecordingShape shape(log, c.colour);
        shape.DrawShadow(nullptr, 4, PointF(1, 2));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].colour, c.shadow);
        EXPECT_FLOAT_EQ(log[0].zoom, 4);
        // The default offset 0.4 is added to both coordinates as it is and isn't scaled by the
        // zoom of 4.
        EXPECT_FLOAT_EQ(log[0].offset.X, 1.4f);
        EXPECT_FLOAT_EQ(log[0].offset.Y, 2.4f);
        // The log saw the shadow colour during the call, so the shape's own colour must be back
        // afterwards.
        EXPECT_EQ(shape.GetColour(), c.colour);
    }
    std::vector<DrawCall> log;
    RecordingShape hidden(log, 0xFF000000);
    hidden.SetVisible(false);
    hidden.DrawShadow(nullptr, 1, PointF());
    hidden.DrawIfVisible(nullptr, 1, PointF());
    EXPECT_TRUE(log.empty());
}

// The rectangle spans x from 1 up to but not including 4 and y from 2 up to but not including 6.
TEST(GraphicsObj, HitTestIncludesLeftAndTopEdgesOnly)
{
    CGraphicsObj obj(RectF(1, 2, 3, 4));
    struct Case
    {
        float x, y;
        bool hit;
    };
    for (Case c : {Case{1, 2, true}, Case{3.99f, 5.99f, true}, Case{4, 3, false}, Case{2, 6, false},
                   Case{0.99f, 3, false}, Case{2, 1.99f, false}})
        EXPECT_EQ(obj.HitTest(PointF(c.x, c.y)) == &obj, c.hit) << c.x << "," << c.y;
    obj.SetVisible(false);
    EXPECT_EQ(obj.HitTest(PointF(2, 3)), nullptr);
}

TEST(GraphicsObj, KindCodes)
{
    Gdiplus::GraphicsPath path;
    path.AddLine(0, 0, 1, 1);
    RectF r(0, 0, 1, 1);
    CGOArc arc(r, 0, 1, 0, 90, 0);
    CGOEllipse ellipse(r, 0, 1, 0);
    CGOEllipseFilled ellipseFilled(r, 0);
    CGOLine line(r, 0, 1, 0);
    CGOPath pathShape(path, 0, 1, 0);
    CGOPathFilled pathFilled(path, 0);
    CGORectFilled rect(r, 0);
    CGORoundRectFilled round(r, 0);
    CGOSingleLineText text(r, "x", 12, 1, 0);
    CGOStdPrimitiveBackground background(r);
    CGOStdPrimitiveInputGroupLabel inGroup(0, 1, "g");
    CGOStdPrimitiveOutputGroupLabel outGroup(0, 1, "g");
    CGOStdPrimitiveInputLabel inLabel(0, "l", 0);
    CGOStdPrimitiveOutputLabel outLabel(0, "l", 0);
    CGOStdPrimitiveTitle title(r, "t", 1);
    const std::pair<const CGraphicsObj*, int> kinds[] = {
        {&arc, 1},        {&ellipse, 3},   {&ellipseFilled, 4}, {&line, 5},      {&pathShape, 7},
        {&pathFilled, 8}, {&rect, 10},     {&round, 11},        {&text, 14},     {&background, 20},
        {&inGroup, 22},   {&outGroup, 23}, {&inLabel, 25},      {&outLabel, 26}, {&title, 27},
    };
    for (auto [object, kind] : kinds)
        EXPECT_EQ(object->GetKind(), kind);
    EXPECT_EQ(background.GetColour(), 0xFF606060u);
}

TEST(GraphicsObj, PathKeepsItsBoundsAndItsOwnCopy)
{
    Gdiplus::GraphicsPath path;
    path.AddLine(1, 2, 4, 6);
    CGOPath shape(path, 0xFF00FF00, 0.3f, 0);
    // Grows the caller's path after the shape was built. A shape sharing that path would now
    // report 9 x 8 and more than two points.
    path.AddLine(4, 6, 10, 10);
    ExpectRect(shape.GetRect(), 1, 2, 3, 4);
    shape.SetRect(RectF(0, 0, 20, 20));
    ExpectRect(shape.GetRect(), 1, 2, 3, 4);
    EXPECT_EQ(shape.GetPath().GetPointCount(), 2);
    CGOPathFilled filled(path, 0xFF00FF00);
    filled.SetRect(RectF());
    ExpectRect(filled.GetRect(), 1, 2, 9, 8);
}

// A 1.5 unit font is measured at 1.5 x 8 = 12 pixels and the result is scaled back by 1/8. The
// font style is also 12 here, but that number is unrelated.
TEST(GraphicsObj, TextMeasuresAtZoomEight)
{
    FakeTextMeasurer measurer;
    measurer.SetGridWidth("Hello", 2.5f);
    CGOSingleLineText text(RectF(0, 0, 10, 2), "Hello", 12, 1.5f, 0xFFFFFFFF);
    EXPECT_EQ(text.GetHAlign(), 0);
    EXPECT_EQ(text.GetVAlign(), 1);
    Gdiplus::SizeF size = text.GetSize(&measurer);
    EXPECT_FLOAT_EQ(size.Width, 2.5f);
    EXPECT_FLOAT_EQ(size.Height, 1.5f); // the fake's height is one em: 12 px x 0.125
    ASSERT_EQ(measurer.Calls().size(), 1u);
    EXPECT_EQ(measurer.Calls()[0].text, "Hello");
    EXPECT_EQ(measurer.Calls()[0].fontStyle, 12);
    EXPECT_FLOAT_EQ(measurer.Calls()[0].emPixels, 12);
    EXPECT_EQ(text.GetSize(nullptr), Gdiplus::SizeF());
}

TEST(GraphicsObj, ConnectorLabelsPlaceTheirText)
{
    FakeTextMeasurer measurer;
    measurer.SetGridWidth("In", 1);
    CGOStdPrimitiveInputLabel in(3, "In", 0.25f);
    // Rows are 2 units apart and row 0 starts at 2.2, so row 3 lies at 2.2 + 3 x 2 = 8.2. The text
    // sits 1.25 to the right and 0.11 lower.
    ExpectRect(in.GetRect(), 0, 8.2f, 0, 1.6f);
    ExpectRect(in.GetTextObj().GetRect(), 1.25f, 8.31f, 0, 1.6f);
    EXPECT_EQ(in.GetColour(), 0xFF808080u);
    EXPECT_EQ(in.GetTextObj().GetColour(), 0xFFFFFFFFu);
    EXPECT_EQ(in.GetTextObj().GetHAlign(), 0);
    EXPECT_EQ(in.GetTextObj().GetFontStyle(), 10);
    EXPECT_FLOAT_EQ(in.GetValue(), 0.25f);
    EXPECT_FLOAT_EQ(in.GetSize(&measurer).Width, 2.75f);
    in.SetRect(RectF(2, 4, 3, 1.6f));
    ExpectRect(in.GetTextObj().GetRect(), 3.25f, 4.11f, 3, 1.6f);

    // Output labels mirror the inset: the text rectangle moves 1.25 to the left and the alignment
    // is 2 in place of 0.
    CGOStdPrimitiveOutputLabel out(0, "In", 0);
    ExpectRect(out.GetTextObj().GetRect(), -1.25f, 2.31f, 0, 1.6f);
    EXPECT_EQ(out.GetTextObj().GetHAlign(), 2);
    out.SetRect(RectF(9, 2.2f, 0, 1.6f));
    EXPECT_FLOAT_EQ(out.GetTextObj().GetRect().X, 7.75f);
}

TEST(GraphicsObj, GroupLabelsSpanTheirRows)
{
    FakeTextMeasurer measurer;
    measurer.SetGridWidth("G", 1);
    CGOStdPrimitiveInputGroupLabel in(1, 3, "G");
    // Rows 1 to 3 span two row steps and one label height, 2 x 2 + 1.6 = 5.6, starting at 2.2 + 2
    // = 4.2.
    ExpectRect(in.GetRect(), 0, 4.2f, 0, 5.6f);
    EXPECT_EQ(in.GetColour(), 0x80808080u);
    EXPECT_EQ(in.GetTextObj().GetColour(), 0x80FFFFFFu);
    EXPECT_EQ(in.GetTextObj().GetHAlign(), 2);
    EXPECT_EQ(in.GetTextObj().GetFontStyle(), 11);
    EXPECT_FLOAT_EQ(in.GetSize(&measurer).Width, 2.5f);
    in.SetRect(RectF(0, 4.2f, 6, 5.6f));
    // The text stops 0.5 short of the right edge, 6 - 0.5 = 5.5; the output label below starts 0.5
    // in from the left instead.
    ExpectRect(in.GetTextObj().GetRect(), 0, 4.31f, 5.5f, 5.6f);

    CGOStdPrimitiveOutputGroupLabel out(0, 1, "G");
    EXPECT_EQ(out.GetTextObj().GetHAlign(), 0);
    out.SetRect(RectF(2, 2.2f, 4, 1.6f));
    ExpectRect(out.GetTextObj().GetRect(), 2.5f, 2.31f, 3.5f, 1.6f);
}

// The heights passed in, 0 and 7, are both replaced by 1.5. The last argument tells the variants
// apart: with 0 the width is 4 + 3 and not 4 + 1, the extra 2 being the badge's room.
TEST(GraphicsObj, TitleIsAlwaysOneAndAHalfHighAndMakesRoomForTheBadge)
{
    FakeTextMeasurer measurer;
    measurer.SetGridWidth("Name", 4);
    CGOStdPrimitiveTitle plain(RectF(0, 0, 9, 0), "Name", 1);
    CGOStdPrimitiveTitle badged(RectF(1, 2, 9, 7), "Name", 0);
    ExpectRect(plain.GetRect(), 0, 0, 9, 1.5f);
    ExpectRect(badged.GetRect(), 1, 2, 9, 1.5f);
    ExpectRect(badged.GetBackground().GetRect(), 1, 2, 9, 1.5f);
    ExpectRect(badged.GetTextObj().GetRect(), 1, 2.11f, 9, 1.5f);
    EXPECT_FLOAT_EQ(plain.GetSize(&measurer).Width, 5);
    EXPECT_FLOAT_EQ(badged.GetSize(&measurer).Width, 7);
    EXPECT_EQ(plain.GetColour(), 0xFFFFFFFFu);
    EXPECT_EQ(plain.GetTextObj().GetColour(), 0xFF000000u);
    EXPECT_EQ(plain.GetTextObj().GetHAlign(), 1);
    EXPECT_EQ(plain.GetTextObj().GetFontStyle(), 9);

    EXPECT_FALSE(plain.SetColour(0xFFFFFFFF));
    EXPECT_TRUE(plain.SetColour(0xFFFF0000));
    EXPECT_EQ(plain.GetBackground().GetColour(), 0xFFFF0000u);
}
