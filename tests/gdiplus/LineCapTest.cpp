// Pen caps: each built-in cap's shape at its own end of a line (measured as inked area with
// antialiasing, so the numbers are the shapes' areas in pixels), no caps on closed figures,
// caps along a curve's end tangent, dash caps, custom caps and their pen and cap state.
#include "PictureRig.h"

#include <cmath>

using namespace Gdiplus;
using rig::Canvas;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// A black line of width 10 along y = 30 from x = 20 to x = 80 (pixel edges at integers),
// drawn from left to right or from right to left.
void DrawTestLine(Canvas& c, const Pen& pen, bool leftToRight)
{
    c.g.SetSmoothingMode(SmoothingModeAntiAlias);
    c.g.SetPixelOffsetMode(PixelOffsetModeHalf);
    if (leftToRight)
        c.g.DrawLine(&pen, 20, 30, 80, 30);
    else
        c.g.DrawLine(&pen, 80, 30, 20, 30);
}

// Inked area past x = 80, and outside the line's band 25 <= y < 35.
double AreaBeyondEnd(const Canvas& c)
{
    return c.InkArea(80, 0, 120, 60);
}
double AreaBesideLine(const Canvas& c)
{
    return c.InkArea(0, 0, 120, 25) + c.InkArea(0, 35, 120, 60);
}

struct CapCase
{
    LineCap cap;
    double beyond; // area past the end point
    double beside; // area outside the line's band
};

class PenCapShape : public testing::TestWithParam<CapCase>
{
};

TEST_P(PenCapShape, AppearsAtItsOwnEndOnly)
{
    const CapCase& k = GetParam();
    // As the end cap of a line drawn rightwards and as the start cap of one drawn leftwards,
    // the cap lies at x = 80 and the other (flat) end at x = 20 has nothing past it.
    for (bool asEnd : {true, false})
    {
        Canvas c(120, 60);
        Pen pen(Color(0xFF000000), 10);
        if (asEnd)
            pen.SetEndCap(k.cap);
        else
            pen.SetStartCap(k.cap);
        DrawTestLine(c, pen, asEnd);
        SCOPED_TRACE(testing::Message()
                     << "cap " << int(k.cap) << (asEnd ? " as end cap" : " as start cap"));
        EXPECT_NEAR(AreaBeyondEnd(c), k.beyond, 1.5);
        EXPECT_NEAR(AreaBesideLine(c), k.beside, 1.5);
        EXPECT_NEAR(c.InkArea(0, 0, 20, 60), 0, 0.01);
        EXPECT_NEAR(c.InkArea(20, 25, 60, 35), 400, 0.5); // the line itself
    }
}

// Areas for width w = 10: Square w x w/2, Round a half disc of radius w/2, Triangle w x w/2 / 2;
// the anchors are 2w across: a 2w square, a disc of radius w (the band |y| <= w/2 holds
// 2 (5 sqrt(75) + 100 asin(1/2)) of it), a diamond of diagonal 2w, an arrow 2w long.
const double kDiscInBand = 2 * (5 * std::sqrt(75.0) + 100 * std::asin(0.5));
INSTANTIATE_TEST_SUITE_P(
    AllCaps, PenCapShape,
    testing::Values(
        CapCase{LineCapFlat, 0, 0}, CapCase{LineCapNoAnchor, 0, 0}, CapCase{LineCapSquare, 50, 0},
        CapCase{LineCapRound, 25 * kPi / 2, 0}, CapCase{LineCapTriangle, 25, 0},
        CapCase{LineCapSquareAnchor, 200, 200},
        CapCase{LineCapRoundAnchor, 50 * kPi, 100 * kPi - kDiscInBand},
        CapCase{LineCapDiamondAnchor, 100, 50},
        // The arrow's tip is the end point; it is twice as wide as the line at its base.
        CapCase{LineCapArrowAnchor, 0, 50}, CapCase{LineCapCustom, 0, 0}));

TEST(PenCaps, RoundStartAndFlatEndDifferOnOneLine)
{
    Canvas c(120, 60);
    Pen pen(Color(0xFF000000), 10);
    pen.SetStartCap(LineCapRound);
    pen.SetEndCap(LineCapFlat);
    DrawTestLine(c, pen, true);
    EXPECT_NEAR(c.InkArea(0, 0, 20, 60), 25 * kPi / 2, 1.0); // half a disc before the start
    EXPECT_NEAR(AreaBeyondEnd(c), 0, 0.01);
    // The flat end is square: its corner pixels are full, the round start's are empty.
    EXPECT_EQ(c.At(79, 25), 0xFF000000u);
    EXPECT_EQ(c.At(15, 25), 0xFFFFFFFFu);
}

TEST(PenCaps, ArrowBaseLiesTwoWidthsBackAndTheLineStaysInside)
{
    Canvas c(120, 60);
    Pen pen(Color(0xFF000000), 10);
    pen.SetEndCap(LineCapArrowAnchor);
    DrawTestLine(c, pen, true);
    // Beside the line the arrow spans x 60..70 only, where it is wider than the line.
    EXPECT_NEAR(c.InkArea(60, 0, 70, 25) + c.InkArea(60, 35, 70, 60), 50, 1.5);
    EXPECT_NEAR(c.InkArea(0, 0, 60, 25) + c.InkArea(70, 0, 120, 25), 0, 0.01);
    // Near the tip only the arrow is inked: the flat line end does not poke out of it.
    EXPECT_NEAR(c.InkArea(76, 25, 80, 35), 8, 0.8); // the tip's last 4 px: half as wide as long
}

TEST(PenCaps, ClosedFiguresGetNoCaps)
{
    Pen flat(Color(0xFF000000), 6);
    Pen capped(Color(0xFF000000), 6);
    capped.SetStartCap(LineCapRoundAnchor);
    capped.SetEndCap(LineCapArrowAnchor);
    capped.SetDashCap(DashCapTriangle);
    PointF triangle[3] = {{10, 50}, {30, 10}, {50, 50}};
    for (int shape = 0; shape < 4; ++shape)
    {
        auto draw = [&](const Pen& pen)
        {
            Canvas c(60, 60);
            c.g.SetSmoothingMode(SmoothingModeAntiAlias);
            switch (shape)
            {
            case 0:
                c.g.DrawRectangle(&pen, RectF(10, 10, 40, 40));
                break;
            case 1:
                c.g.DrawEllipse(&pen, RectF(10, 10, 40, 30));
                break;
            case 2:
                c.g.DrawPolygon(&pen, triangle, 3);
                break;
            default:
            {
                GraphicsPath p;
                p.AddLines(triangle, 3);
                p.CloseFigure();
                c.g.DrawPath(&pen, &p);
            }
            }
            return c.bitmap.StraightWords();
        };
        EXPECT_EQ(draw(capped), draw(flat)) << "shape " << shape;
    }
    // In a path with an open and a closed figure only the open one gets its caps.
    GraphicsPath mixed;
    mixed.AddRectangle(RectF(10, 10, 20, 20));
    mixed.StartFigure();
    mixed.AddLine(40, 50, 40, 20);
    Canvas c(60, 60);
    c.g.SetPixelOffsetMode(PixelOffsetModeHalf);
    c.g.SetSmoothingMode(SmoothingModeAntiAlias);
    c.g.DrawPath(&capped, &mixed);
    EXPECT_NEAR(c.InkArea(0, 0, 34, 40), 26 * 26 - 14 * 14, 1.0); // the square's outline, unchanged
    EXPECT_NEAR(c.InkArea(31, 50, 60, 60), 36 * kPi / 2,
                1.5); // a round anchor of radius 6 past the start
}

TEST(PenCaps, CapsFollowTheCurvesEndTangent)
{
    // The curve ends going straight down at (60, 60): the arrow points down.
    Canvas c(120, 80);
    c.g.SetSmoothingMode(SmoothingModeAntiAlias);
    c.g.SetPixelOffsetMode(PixelOffsetModeHalf);
    Pen pen(Color(0xFF000000), 10);
    pen.SetEndCap(LineCapArrowAnchor);
    c.g.DrawBezier(&pen, PointF(10, 10), PointF(60, 10), PointF(60, 10), PointF(60, 60));
    EXPECT_NEAR(c.InkArea(0, 60, 120, 80), 0, 0.01);
    EXPECT_NEAR(c.InkArea(50, 40, 55, 60) + c.InkArea(65, 40, 70, 60), 50, 4);
}

struct DashCapCase
{
    DashCap cap;
    double inFirstGap; // the gap x 22..26 between the first two dashes
};

class PenDashCap : public testing::TestWithParam<DashCapCase>
{
};

TEST_P(PenDashCap, ShapesTheDashEndsButNotTheLineEnds)
{
    // Width 4: dashes of 12 with gaps of 4, from x = 10; the line ends at x = 90 in a gap.
    Canvas c(100, 20);
    c.g.SetSmoothingMode(SmoothingModeAntiAlias);
    c.g.SetPixelOffsetMode(PixelOffsetModeHalf);
    Pen pen(Color(0xFF000000), 4);
    pen.SetDashStyle(DashStyleDash);
    pen.SetDashCap(GetParam().cap);
    pen.SetEndCap(LineCapSquare); // makes the pen's ends differ from its dash ends
    c.g.DrawLine(&pen, 10, 10, 90, 10);
    EXPECT_NEAR(c.InkArea(22, 0, 26, 20), GetParam().inFirstGap, 0.8);
    EXPECT_NEAR(c.InkArea(0, 0, 10, 20), 0, 0.01);  // flat start cap
    EXPECT_NEAR(c.InkArea(90, 0, 100, 20), 8, 0.5); // the square end cap, though in a gap
    EXPECT_NEAR(c.InkArea(10, 0, 22, 20), 48, 0.5); // the first dash
}

INSTANTIATE_TEST_SUITE_P(AllDashCaps, PenDashCap,
                         testing::Values(DashCapCase{DashCapFlat, 0},
                                         DashCapCase{DashCapRound, 4 * kPi},
                                         DashCapCase{DashCapTriangle, 8}));

TEST(PenCaps, UnusableInputDrawsWhatItCanAndReturns)
{
    Canvas c(120, 60);
    c.g.SetSmoothingMode(SmoothingModeAntiAlias);
    // Dashes far too fine to see (millions along the line) draw as a solid line.
    Pen fine(Color(0xFF000000), 10);
    REAL pattern[2] = {1e-6f, 1e-6f};
    fine.SetDashPattern(pattern, 2);
    fine.SetEndCap(LineCapArrowAnchor);
    c.g.SetPixelOffsetMode(PixelOffsetModeHalf);
    EXPECT_EQ(c.g.DrawLine(&fine, 20, 30, 80, 30), Ok);
    EXPECT_NEAR(c.InkArea(20, 25, 60, 35), 400, 0.5);
    // Points that are not numbers, or a figure of one point, draw no caps.
    Canvas d(120, 60);
    const float nan = std::nanf("");
    EXPECT_EQ(d.g.DrawLine(&fine, nan, 30, 80, 30), Ok);
    EXPECT_EQ(d.g.DrawLine(&fine, 40, 30, 40, 30), Ok);
    EXPECT_EQ(d.Ink(), Rect());
}

// A cap drawn at the right end (x = 80) of the test line.
std::unique_ptr<Canvas> DrawWithCustomEndCap(const CustomLineCap& cap)
{
    auto c = std::make_unique<Canvas>(120, 60);
    Pen pen(Color(0xFF000000), 10);
    EXPECT_EQ(pen.SetCustomEndCap(&cap), Ok);
    DrawTestLine(*c, pen, true);
    return c;
}

TEST(CustomCaps, FillPathIsScaledByPenWidthAndWidthScale)
{
    // A triangle two units across at the end point, its tip one unit out.
    GraphicsPath shape;
    PointF pts[3] = {{-1, 0}, {1, 0}, {0, 1}};
    shape.AddPolygon(pts, 3);
    CustomLineCap cap(&shape, nullptr);
    auto plain = DrawWithCustomEndCap(cap);
    EXPECT_NEAR(AreaBeyondEnd(*plain), 100, 1.5);
    EXPECT_NEAR(AreaBesideLine(*plain), 25, 1.5);
    ASSERT_EQ(cap.SetWidthScale(2), Ok);
    EXPECT_NEAR(AreaBeyondEnd(*DrawWithCustomEndCap(cap)), 400, 2.5);
}

TEST(CustomCaps, BaseInsetShortensTheLine)
{
    GraphicsPath square;
    square.AddRectangle(RectF(-0.5f, 0, 1, 1));
    CustomLineCap cap(&square, nullptr, LineCapFlat, 3);
    auto c = DrawWithCustomEndCap(cap);
    EXPECT_NEAR(c->InkArea(50, 0, 80, 60), 0, 0.01);
    EXPECT_NEAR(c->InkArea(20, 25, 50, 35), 300, 0.5);
    EXPECT_NEAR(AreaBeyondEnd(*c), 100, 0.5);
    // A round base cap rounds the line where it stops.
    ASSERT_EQ(cap.SetBaseCap(LineCapRound), Ok);
    EXPECT_NEAR(DrawWithCustomEndCap(cap)->InkArea(50, 0, 80, 60), 25 * kPi / 2, 1.0);
}

TEST(CustomCaps, StrokePathUsesThePenWidthAndTheStrokeCaps)
{
    // A chevron pointing out of the line; its arms end one unit back and one across.
    GraphicsPath chevron;
    PointF pts[3] = {{-1, -1}, {0, 0}, {1, -1}};
    chevron.AddLines(pts, 3);
    GraphicsPath ignoredFill;
    ignoredFill.AddRectangle(RectF(-3, 0, 6, 6));
    CustomLineCap cap(&ignoredFill, &chevron);
    ASSERT_EQ(cap.GetLastStatus(), Ok);
    auto flat = DrawWithCustomEndCap(cap);
    EXPECT_GT(AreaBesideLine(*flat), 50); // the arms reach out beside the line
    // Past the end only the mitred tip of the chevron (a right triangle with legs of
    // 5 sqrt(2) + 5 / sqrt(2)), not the 6 x 6 units of the fill path.
    EXPECT_NEAR(AreaBeyondEnd(*flat), 50, 1.5);
    EXPECT_NEAR(flat->InkArea(20, 25, 70, 35), 500, 0.5); // no inset
    ASSERT_EQ(cap.SetStrokeCaps(LineCapRound, LineCapRound), Ok);
    // Round ends on both arms: two half discs of radius 5, clear of everything else (give or
    // take the antialiasing where each disc meets its arm's corners).
    EXPECT_NEAR(AreaBesideLine(*DrawWithCustomEndCap(cap)) - AreaBesideLine(*flat), 25 * kPi, 3.0);
}

TEST(CustomCaps, StateOnPenAndCap)
{
    GraphicsPath shape;
    shape.AddEllipse(RectF(-1, -1, 2, 2));
    CustomLineCap cap(&shape, nullptr, LineCapFlat, 0.5f);
    EXPECT_EQ(cap.GetLastStatus(), Ok);
    EXPECT_EQ(cap.FillPath()->GetFillMode(), FillModeWinding); // whatever the path had
    EXPECT_EQ(cap.StrokePath(), nullptr);

    CustomLineCap none(nullptr, nullptr);
    EXPECT_EQ(none.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(cap.SetStrokeCaps(LineCapArrowAnchor, LineCapFlat), InvalidParameter);
    EXPECT_EQ(cap.SetBaseCap(LineCapCustom), InvalidParameter);
    EXPECT_EQ(cap.GetLastStatus(), InvalidParameter);
    LineCap s, e;
    cap.GetStrokeCaps(&s, &e);
    EXPECT_EQ(s, LineCapFlat);

    Pen pen(Color(0xFF000000), 2);
    EXPECT_EQ(pen.SetCustomEndCap(nullptr), InvalidParameter);
    EXPECT_EQ(pen.GetLastStatus(), InvalidParameter);
    CustomLineCap out(&shape, nullptr);
    EXPECT_EQ(pen.GetCustomEndCap(&out), WrongState);
    ASSERT_EQ(pen.SetCustomEndCap(&cap), Ok);
    EXPECT_EQ(pen.GetEndCap(), LineCapCustom);
    EXPECT_EQ(pen.GetStartCap(), LineCapFlat);
    ASSERT_NE(pen.CustomEndCap(), nullptr);
    EXPECT_NE(pen.CustomEndCap(), &cap); // the pen keeps its own copy
    EXPECT_EQ(pen.GetCustomEndCap(&out), Ok);
    EXPECT_EQ(out.GetBaseInset(), 0.5f);

    std::unique_ptr<Pen> copy(pen.Clone());
    ASSERT_NE(copy->CustomEndCap(), nullptr);
    EXPECT_NE(copy->CustomEndCap(), pen.CustomEndCap());
    // A built-in cap replaces the custom one; Custom without a custom cap draws flat.
    pen.SetEndCap(LineCapCustom);
    EXPECT_EQ(pen.CustomEndCap(), nullptr);
    EXPECT_EQ(pen.GetCustomEndCap(&out), WrongState);
}

TEST(CapGoldens, EveryCapKind)
{
    Canvas c(160, 120);
    c.g.SetSmoothingMode(SmoothingModeAntiAlias);
    const LineCap caps[] = {LineCapFlat,          LineCapSquare,       LineCapRound,
                            LineCapTriangle,      LineCapSquareAnchor, LineCapRoundAnchor,
                            LineCapDiamondAnchor, LineCapArrowAnchor};
    for (int i = 0; i < 8; ++i)
    {
        Pen pen(Color(0xC0204080), 4);
        pen.SetStartCap(caps[i]);
        pen.SetEndCap(caps[7 - i]);
        float y = 8 + 12.0f * i;
        c.g.DrawLine(&pen, 12, y, 70, y + (i % 2 ? 4 : 0));
    }
    Pen dashed(Color(0xFF802020), 3);
    dashed.SetDashStyle(DashStyleDashDot);
    dashed.SetDashCap(DashCapRound);
    dashed.SetEndCap(LineCapArrowAnchor);
    PointF curve[4] = {{90, 10}, {150, 20}, {100, 50}, {150, 60}};
    c.g.DrawCurve(&dashed, curve, 4);
    GraphicsPath arrow;
    PointF head[3] = {{-1.5f, -2}, {0, 0}, {1.5f, -2}};
    arrow.AddLines(head, 3);
    CustomLineCap open(nullptr, &arrow);
    open.SetStrokeCaps(LineCapRound, LineCapRound);
    Pen custom(Color(0xFF206020), 2);
    custom.SetCustomEndCap(&open);
    custom.SetStartCap(LineCapDiamondAnchor);
    c.g.DrawArc(&custom, RectF(90, 70, 50, 40), 180, 200);
    rig::ExpectGolden(c, "linecaps");
}
} // namespace
