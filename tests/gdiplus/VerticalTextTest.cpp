// Vertical text: the horizontal layout turned a quarter clockwise, measured with width and
// height swapped, lines following each other from the right, glyphs on their sides.
#include "PictureRig.h"

using namespace Gdiplus;
using rig::Canvas;

namespace
{
RectF Measure(const char* text, const Font& font, const RectF& box, const StringFormat& format)
{
    RectF r;
    EXPECT_EQ(Graphics::MeasureStringStatic(text, -1, &font, box, &format, &r), Ok);
    return r;
}

TEST(VerticalText, MeasuresWithWidthAndHeightSwapped)
{
    Font font("Arial", 13, FontStyleRegular, UnitPixel);
    StringFormat horizontal, vertical(StringFormatFlagsDirectionVertical);
    for (const char* text : {"Hello", "Mm Ww", "x", "two\nlines"})
    {
        SCOPED_TRACE(text);
        RectF h = Measure(text, font, RectF(0, 0, 1000, 1000), horizontal);
        RectF v = Measure(text, font, RectF(0, 0, 1000, 1000), vertical);
        EXPECT_FLOAT_EQ(v.Width, h.Height);
        EXPECT_FLOAT_EQ(v.Height, h.Width);
        // Near line alignment puts the first line at the right edge, Near alignment at the top.
        EXPECT_FLOAT_EQ(v.X + v.Width, 1000);
        EXPECT_FLOAT_EQ(v.Y, 0);
        // Around an origin point the text hangs below it and to its left.
        RectF p = Measure(text, font, RectF(10, 20, 0, 0), vertical);
        EXPECT_EQ(p, RectF(10 - h.Height, 20, h.Height, h.Width));
    }
}

TEST(VerticalText, AlignmentRunsAlongTheLinesAndLineAlignmentAcrossThem)
{
    Font font("Arial", 12, FontStyleRegular, UnitPixel);
    const RectF box(0, 0, 60, 200);
    struct Case
    {
        StringAlignment align, lineAlign;
        bool atTop, atBottom, atRight, atLeft;
    };
    for (const Case& k :
         {Case{StringAlignmentNear, StringAlignmentNear, true, false, true, false},
          Case{StringAlignmentFar, StringAlignmentFar, false, true, false, true},
          Case{StringAlignmentCenter, StringAlignmentCenter, false, false, false, false}})
    {
        StringFormat f(StringFormatFlagsDirectionVertical);
        f.SetAlignment(k.align);
        f.SetLineAlignment(k.lineAlign);
        RectF r = Measure("Text", font, box, f);
        SCOPED_TRACE(testing::Message() << "alignment " << k.align << "/" << k.lineAlign);
        EXPECT_EQ(r.Y == 0, k.atTop);
        EXPECT_EQ(std::abs(r.GetBottom() - 200) < 1e-3, k.atBottom);
        EXPECT_EQ(std::abs(r.GetRight() - 60) < 1e-3, k.atRight);
        EXPECT_EQ(r.X == 0, k.atLeft);
        if (k.align == StringAlignmentCenter)
        {
            EXPECT_NEAR(r.Y + r.Height / 2, 100, 1e-3);
            EXPECT_NEAR(r.X + r.Width / 2, 30, 1e-3);
        }
    }
}

TEST(VerticalText, WrapsAtTheBoxHeightIntoColumns)
{
    Font font("Arial", 12, FontStyleRegular, UnitPixel);
    StringFormat vertical(StringFormatFlagsDirectionVertical);
    StringFormat noWrap(StringFormatFlagsDirectionVertical | StringFormatFlagsNoWrap);
    RectF wrapped = Measure("one two three four", font, RectF(0, 0, 1000, 40), vertical);
    RectF single = Measure("one two three four", font, RectF(0, 0, 1000, 40), noWrap);
    EXPECT_GT(wrapped.Width, 2.5 * single.Width);
    EXPECT_LE(wrapped.Height, 40);
}

TEST(VerticalText, GlyphsTurnClockwiseInsideTheMeasuredBox)
{
    // An L turned a quarter clockwise has its stem along the top and its foot down the left.
    Font font("Arial", 40, FontStyleRegular, UnitPixel);
    StringFormat vertical(StringFormatFlagsDirectionVertical);
    Canvas c(80, 80);
    c.g.SetTextRenderingHint(TextRenderingHintSingleBitPerPixel);
    SolidBrush black{Color(0xFF000000)};
    const RectF box(0, 0, 80, 80);
    ASSERT_EQ(c.g.DrawString("L", -1, &font, box, &vertical, &black), Ok);
    Rect ink = c.Ink(); // x, y, right, bottom
    ASSERT_GT(ink.Width - ink.X, 10);
    int w = ink.Width - ink.X, h = ink.Height - ink.Y;
    auto area = [&](double x0, double y0, double x1, double y1)
    {
        return c.InkArea(ink.X + int(x0 * w), ink.Y + int(y0 * h), ink.X + int(x1 * w),
                         ink.Y + int(y1 * h));
    };
    int stemColumns = 0; // columns inked in the top quarter
    for (int x = ink.X; x < ink.Width; ++x)
        stemColumns += c.InkArea(x, ink.Y, x + 1, ink.Y + h / 4) > 0;
    EXPECT_GE(stemColumns, w * 9 / 10);
    EXPECT_GT(area(0, 0.6, 0.3, 1), 0.5 * 0.3 * w * 0.4 * h / 3); // the foot, bottom left
    EXPECT_EQ(area(0.4, 0.4, 1, 1), 0);                           // nothing at the bottom right
    RectF measured = Measure("L", font, box, vertical);
    EXPECT_GE(ink.X, measured.X - 1);
    EXPECT_LE(ink.Width, measured.GetRight() + 1);
    EXPECT_GE(ink.Y, measured.Y - 1);
    EXPECT_LE(ink.Height, measured.GetBottom() + 1);
}

TEST(VerticalText, Golden)
{
    Canvas c(72, 96);
    Font font("Arial", 13, FontStyleRegular, UnitPixel);
    SolidBrush ink{Color(0xFF203060)};
    Pen frame(Color(0xFFC0C0C0), 1);
    StringFormat f(StringFormatFlagsDirectionVertical);
    f.SetAlignment(StringAlignmentCenter);
    c.g.DrawRectangle(&frame, RectF(4, 4, 64, 88));
    c.g.DrawString("Vertical text\nin two lines", -1, &font, RectF(4, 4, 64, 88), &f, &ink);
    rig::ExpectGolden(c, "verticaltext");
}
} // namespace
