// The Graphics' conventions: transform order, clips under transforms, geometric arc angles,
// cardinal curves, dashes in pen widths, thin pens without smoothing, gradients and text.
#include "PictureRig.h"

#include <cmath>

using namespace Gdiplus;
using rig::Canvas;

namespace
{
PointF Mapped(const Matrix& m, PointF p)
{
    m.TransformPoints(&p, 1);
    return p;
}
} // namespace

TEST(GraphicsTransform, AppendAndPrependComposeInOppositeOrders)
{
    Matrix append;
    append.Translate(10, 0);
    append.Scale(2, 2, MatrixOrderAppend); // translate, then scale
    Matrix prepend;
    prepend.Translate(10, 0);
    prepend.Scale(2, 2, MatrixOrderPrepend); // scale, then translate
    EXPECT_EQ(Mapped(append, PointF(1, 1)), PointF(22, 2));
    EXPECT_EQ(Mapped(prepend, PointF(1, 1)), PointF(12, 2));

    // The Graphics composes the same way, and draws with it.
    Canvas c(60, 20);
    c.g.TranslateTransform(10, 0);
    c.g.ScaleTransform(2, 2, MatrixOrderAppend);
    SolidBrush black{Color(0xFF000000)};
    c.g.FillRectangle(&black, RectF(0, 0, 2, 2)); // device (20, 0)-(24, 4)
    EXPECT_EQ(c.Ink(), Rect(20, 0, 24, 4));
}

TEST(GraphicsTransform, RotationAboutAPoint)
{
    Matrix m;
    m.RotateAt(90, PointF(10, 10));
    PointF p = Mapped(m, PointF(20, 10)); // a quarter turn clockwise on screen
    EXPECT_FLOAT_EQ(p.X, 10);
    EXPECT_FLOAT_EQ(p.Y, 20);
    EXPECT_EQ(Mapped(m, PointF(10, 10)), PointF(10, 10));
}

// Clip A = (10, 10, 20, 20), operand B = (20, 20, 20, 20); probes in A only, B only, both, none.
struct ClipCase
{
    CombineMode mode;
    bool aOnly, bOnly, both, none;
};

class GraphicsClip : public testing::TestWithParam<ClipCase>
{
};

TEST_P(GraphicsClip, CombinesAndRestoresExactlyAfterATransform)
{
    const ClipCase& k = GetParam();
    Canvas c(60, 60);
    // Set up the clip under a transform, so the operand is mapped to device space.
    c.g.TranslateTransform(5, 5);
    c.g.SetClip(RectF(5, 5, 20, 20));
    c.g.SetClip(RectF(15, 15, 20, 20), k.mode);
    Region saved;
    c.g.GetClip(&saved);

    // Change transform and clip, then restore both.
    Matrix kept;
    c.g.GetTransform(&kept);
    c.g.RotateTransform(33);
    c.g.SetClip(RectF(0, 0, 3, 3));
    c.g.SetTransform(&kept);
    c.g.SetClip(&saved);

    c.g.ResetTransform();
    SolidBrush black{Color(0xFF000000)};
    c.g.FillRectangle(&black, RectF(0, 0, 60, 60));
    auto inked = [&](int x, int y) { return c.At(x, y) == 0xFF000000; };
    EXPECT_EQ(inked(12, 12), k.aOnly);
    EXPECT_EQ(inked(35, 35), k.bOnly);
    EXPECT_EQ(inked(25, 25), k.both);
    EXPECT_EQ(inked(50, 5), k.none);
    EXPECT_EQ(c.g.IsVisible(12, 12), k.aOnly);
    EXPECT_EQ(c.g.IsVisible(25, 25), k.both);
    // Edges are exact: the clip of A covers pixels 10..29 and nothing of 30.
    if (k.mode == CombineModeExclude)
    {
        EXPECT_TRUE(inked(10, 10));
        EXPECT_FALSE(inked(9, 10));
        EXPECT_FALSE(inked(20, 20));
        EXPECT_TRUE(inked(19, 29));
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, GraphicsClip,
                         testing::Values(ClipCase{CombineModeReplace, false, true, true, false},
                                         ClipCase{CombineModeIntersect, false, false, true, false},
                                         ClipCase{CombineModeUnion, true, true, true, false},
                                         ClipCase{CombineModeXor, true, true, false, false},
                                         ClipCase{CombineModeExclude, true, false, false, false},
                                         ClipCase{CombineModeComplement, false, true, false,
                                                  false}));

// Clipping away shapes one by one (what a link does around its connectors) is drawn through
// the backend's own clip; it must cover exactly the pixels of the general way, a mask of the
// whole region (forced here by excluding the union of the same shapes at once).
TEST(GraphicsClip, ExcludedShapesCoverWhatTheirMaskCovers)
{
    const RectF a(10, 8, 30, 22), b(28, 14, 24, 24);
    Canvas direct(64, 48), masked(64, 48);
    {
        GraphicsPath first, second;
        first.AddEllipse(a);
        second.AddEllipse(b);
        direct.g.SetClip(RectF(2, 2, 58, 42), CombineModeIntersect);
        direct.g.SetClip(&first, CombineModeExclude);
        direct.g.SetClip(&second, CombineModeExclude);
    }
    {
        GraphicsPath first, second;
        first.AddEllipse(a);
        second.AddEllipse(b);
        Region both(&first);
        both.Combine(&second, CombineModeUnion);
        masked.g.SetClip(RectF(2, 2, 58, 42), CombineModeIntersect);
        masked.g.SetClip(&both, CombineModeExclude);
    }
    SolidBrush black{Color(0xFF000000)};
    for (Canvas* c : {&direct, &masked})
    {
        c->g.SetSmoothingMode(SmoothingModeAntiAlias);
        c->g.FillRectangle(&black, RectF(0, 0, 64, 48));
    }
    int differing = 0, inked = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
        {
            differing += direct.At(x, y) != masked.At(x, y);
            inked += direct.At(x, y) == 0xFF000000u;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 1000);
    EXPECT_EQ(direct.At(25, 19), 0xFFFFFFFFu); // inside the first shape
    EXPECT_EQ(direct.At(5, 40), 0xFF000000u);
}

TEST(GraphicsPathShapes, ArcAnglesAreGeometric)
{
    // On a 200 x 100 ellipse, the point at 45 degrees lies on the diagonal ray from the centre.
    GraphicsPath p;
    p.AddArc(RectF(0, 0, 200, 100), 45, 10);
    PointF first = p.Points()[0];
    EXPECT_NEAR(first.X - 100, first.Y - 50, 1e-3);
    // and on the ellipse: r = ab / sqrt(b^2 cos^2 + a^2 sin^2)
    double r = 100.0 * 50 / std::sqrt(50.0 * 50 * 0.5 + 100.0 * 100 * 0.5);
    EXPECT_NEAR(first.X - 100, r * std::sqrt(0.5), 1e-3);
}

TEST(GraphicsPathShapes, CardinalCurveUsesTensionOverThreeAndRefusesOnePoint)
{
    PointF pts[3] = {{0, 0}, {10, 10}, {20, 0}};
    GraphicsPath p;
    ASSERT_EQ(p.AddCurve(pts, 3, 0.6f), Ok);
    // Knot 1's control points sit 0.6 / 3 of the chord (20, -10)... (P2 - P0) = (20, 0) away.
    const auto& v = p.Points();
    ASSERT_EQ(v.size(), 7u);
    EXPECT_FLOAT_EQ(v[2].X, 10 - 0.2f * 20);
    EXPECT_FLOAT_EQ(v[2].Y, 10);
    EXPECT_FLOAT_EQ(v[4].X, 10 + 0.2f * 20);
    // End tangents use the end chord.
    EXPECT_FLOAT_EQ(v[1].X, 0.2f * 10);
    EXPECT_FLOAT_EQ(v[1].Y, 0.2f * 10);

    GraphicsPath one;
    EXPECT_EQ(one.AddCurve(pts, 1), InvalidParameter);
    EXPECT_EQ(one.GetLastStatus(), InvalidParameter);
    Canvas c(10, 10);
    Pen pen(Color(0xFF000000), 1);
    EXPECT_EQ(c.g.DrawCurve(&pen, pts, 1), InvalidParameter);
    EXPECT_EQ(c.g.GetLastStatus(), InvalidParameter);
}

TEST(GraphicsPens, DashPatternsAreMultiplesOfTheWidth)
{
    struct Case
    {
        DashStyle style;
        std::vector<int> runs; // on, off, on, ... in pixels for width 2
    };
    for (const Case& k : {Case{DashStyleDash, {6, 2, 6, 2}}, Case{DashStyleDot, {2, 2, 2, 2}},
                          Case{DashStyleDashDot, {6, 2, 2, 2, 6}},
                          Case{DashStyleDashDotDot, {6, 2, 2, 2, 2, 2, 6}}})
    {
        Canvas c(60, 10);
        Pen pen(Color(0xFF000000), 2);
        pen.SetDashStyle(k.style);
        c.g.SetPixelOffsetMode(PixelOffsetModeHalf);
        c.g.DrawLine(&pen, 0, 5, 60, 5);
        std::vector<int> runs;
        bool on = true;
        int n = 0;
        for (int x = 0; x < 60 && runs.size() < k.runs.size(); ++x)
        {
            bool ink = c.At(x, 5) == 0xFF000000;
            if (ink == on)
                ++n;
            else
            {
                runs.push_back(n);
                on = ink;
                n = 1;
            }
        }
        EXPECT_EQ(runs, k.runs) << "dash style " << k.style;
    }
}

TEST(GraphicsPens, SubPixelPenDrawsOnePixelWithoutSmoothing)
{
    Canvas c(20, 20);
    Pen pen(Color(0xFF000000), 0.2f);
    c.g.DrawLine(&pen, 2, 10, 18, 10);
    EXPECT_EQ(c.At(10, 10), 0xFF000000u);
    EXPECT_EQ(c.Ink(), Rect(2, 10, 18, 11)); // x, y, right, bottom
}

TEST(GraphicsBrushes, LinearGradientTilesBeyondItsBand)
{
    Canvas c(40, 4);
    LinearGradientBrush brush(RectF(0, 0, 10, 4), Color(0xFFFF0000), Color(0xFF0000FF), 0.0f);
    c.g.SetPixelOffsetMode(PixelOffsetModeHalf);
    c.g.FillRectangle(&brush, RectF(0, 0, 40, 4));
    EXPECT_EQ(c.At(2, 1), c.At(12, 1));
    EXPECT_EQ(c.At(7, 1), c.At(27, 1));
    EXPECT_NE(c.At(2, 1), c.At(7, 1));
}

TEST(GraphicsBrushes, SemiTransparentGradientInterpolatesStraightColours)
{
    // From opaque red to transparent blue: halfway is half-alpha purple, not half-alpha red.
    Canvas c(101, 1, 0x00000000);
    LinearGradientBrush brush(PointF(0, 0), PointF(101, 0), Color(0xFFFF0000), Color(0x000000FF));
    c.g.SetPixelOffsetMode(PixelOffsetModeHalf);
    c.g.FillRectangle(&brush, RectF(0, 0, 101, 1));
    Color mid(c.At(50, 0));
    EXPECT_NEAR(mid.GetA(), 128, 4);
    EXPECT_NEAR(mid.GetR(), 128, 6);
    EXPECT_NEAR(mid.GetB(), 128, 6);
}

TEST(GraphicsBrushes, PathGradientPaintsNothingOutsideItsPath)
{
    Canvas c(40, 40);
    GraphicsPath ellipse;
    ellipse.AddEllipse(RectF(10, 10, 20, 20));
    PathGradientBrush brush(&ellipse);
    brush.SetCenterColor(Color(0xFFFF0000));
    Color surround(0xFF0000FF);
    int n = 1;
    brush.SetSurroundColors(&surround, &n);
    c.g.FillRectangle(&brush, RectF(0, 0, 40, 40));
    EXPECT_EQ(c.At(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(c.At(11, 11), 0xFFFFFFFFu); // outside the ellipse, inside its bounds
    Color centre(c.At(20, 20));
    EXPECT_GT(centre.GetR(), 200);
    Rect ink = c.Ink();
    EXPECT_GE(ink.X, 9);
    EXPECT_LE(ink.Width, 31); // right edge
}

// Semi-transparent colours blend straight, as the interface blends them, not premultiplied as
// the backend would: along the boundary and from the boundary to the centre.
struct PathBlendCase
{
    ARGB centre;
    ARGB surround[4]; // of the square's corners: top left, top right, bottom right, bottom left
    int x, y;
    int r, g, b, a; // expected straight colour (premultiplied blending gives another)
};

class GraphicsPathGradientBlend : public testing::TestWithParam<PathBlendCase>
{
};

TEST_P(GraphicsPathGradientBlend, SemiTransparentColoursBlendStraight)
{
    const PathBlendCase& k = GetParam();
    Canvas c(64, 64, 0);
    GraphicsPath square;
    square.AddRectangle(RectF(0, 0, 64, 64));
    PathGradientBrush brush(&square);
    brush.SetCenterColor(Color(k.centre));
    Color surround[4] = {Color(k.surround[0]), Color(k.surround[1]), Color(k.surround[2]),
                         Color(k.surround[3])};
    int n = 4;
    brush.SetSurroundColors(surround, &n);
    c.g.FillRectangle(&brush, RectF(0, 0, 64, 64));
    Color got(c.At(k.x, k.y));
    EXPECT_NEAR(got.GetR(), k.r, 8);
    EXPECT_NEAR(got.GetG(), k.g, 8);
    EXPECT_NEAR(got.GetB(), k.b, 8);
    EXPECT_NEAR(got.GetA(), k.a, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, GraphicsPathGradientBlend,
    testing::Values(
        // Mid-way along the top edge, opaque red to transparent blue: half of each, half alpha.
        PathBlendCase{
            0x80800080, {0xFFFF0000, 0x000000FF, 0x000000FF, 0xFFFF0000}, 32, 0, 128, 0, 128, 128},
        // A quarter of the way in, opaque blue boundary to a transparent red centre.
        PathBlendCase{
            0x00FF0000, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}, 32, 8, 68, 0, 187, 187}));

TEST(GraphicsText, MeasuredTextHasThePadding)
{
    Font font("Arial", 12, FontStyleRegular, UnitPixel);
    RectF typographic, padded;
    ASSERT_EQ(Graphics::MeasureStringStatic("Hello", -1, &font, RectF(0, 0, 1000, 1000),
                                            StringFormat::GenericTypographic(), &typographic),
              Ok);
    ASSERT_EQ(Graphics::MeasureStringStatic("Hello", -1, &font, RectF(0, 0, 1000, 1000), nullptr,
                                            &padded),
              Ok);
    EXPECT_NEAR(padded.Width - typographic.Width, 12.0 / 3, 1e-3);
    EXPECT_GT(typographic.Width, 20);
    EXPECT_NEAR(padded.Height, 12 * 1.15, 1.0); // one line of Liberation Sans
}

TEST(GraphicsText, WrapsUnlessNoWrap)
{
    Font font("Arial", 12, FontStyleRegular, UnitPixel);
    RectF wrapped, single;
    StringFormat noWrap(StringFormatFlagsNoWrap);
    Graphics::MeasureStringStatic("one two three four", -1, &font, RectF(0, 0, 40, 1000), nullptr,
                                  &wrapped);
    Graphics::MeasureStringStatic("one two three four", -1, &font, RectF(0, 0, 40, 1000), &noWrap,
                                  &single);
    EXPECT_GT(wrapped.Height, 2.5 * single.Height);
    EXPECT_LE(wrapped.Width, 40);
}

TEST(GraphicsText, AlignmentPlacesTheInk)
{
    Font font("Arial", 14, FontStyleRegular, UnitPixel);
    SolidBrush black{Color(0xFF000000)};
    struct Case
    {
        StringAlignment align;
        int expectLeft, expectRight; // bounds of the ink's centre
    };
    for (const Case& k : {Case{StringAlignmentNear, 0, 30}, Case{StringAlignmentCenter, 45, 55},
                          Case{StringAlignmentFar, 70, 100}})
    {
        Canvas c(100, 30);
        StringFormat f;
        f.SetAlignment(k.align);
        f.SetLineAlignment(StringAlignmentCenter);
        c.g.SetTextRenderingHint(TextRenderingHintSingleBitPerPixel);
        c.g.DrawString("Mm", -1, &font, RectF(0, 0, 100, 30), &f, &black);
        Rect ink = c.Ink();
        int centre = (ink.X + ink.Width) / 2;
        EXPECT_GE(centre, k.expectLeft) << k.align;
        EXPECT_LE(centre, k.expectRight) << k.align;
        EXPECT_NEAR((ink.Y + ink.Height) / 2.0, 15, 4);
    }
}

TEST(GraphicsText, TextIsNeverMarkup)
{
    Font font("Arial", 12, FontStyleRegular, UnitPixel);
    RectF plain, tagged;
    Graphics::MeasureStringStatic("<b>x</b>", -1, &font, RectF(), nullptr, &tagged);
    Graphics::MeasureStringStatic("x", -1, &font, RectF(), nullptr, &plain);
    EXPECT_GT(tagged.Width, plain.Width * 3);
}

TEST(GraphicsRecording, RecordsOperationsAndArguments)
{
    GraphicsRecording rec;
    std::unique_ptr<Graphics> g(Graphics::CreateRecordingOnly(&rec));
    SolidBrush brush{Color(0xFF606060)};
    g->FillRectangle(&brush, RectF(16, 24, 88, 88));
    Pen pen(Color(0xFF000000), 2);
    pen.SetDashStyle(DashStyleDot);
    g->DrawLine(&pen, 0, 0, 5, 5);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0], "FillRectangle Solid(FF606060) M16,24 L104,24 L104,112 L16,112 Z");
    EXPECT_EQ(rec.calls[1], "DrawLine Pen(FF000000 w=2 dash=2 caps=0/0 join=0) M0,0 L5,5");
}

TEST(GraphicsImages, ColourMatrixAndPlacement)
{
    Bitmap src(2, 2, PixelFormat32bppARGB);
    src.SetPixel(0, 0, Color(0xFFFF0000));
    src.SetPixel(1, 0, Color(0xFF00FF00));
    src.SetPixel(0, 1, Color(0xFF0000FF));
    src.SetPixel(1, 1, Color(0xFFFFFFFF));
    Canvas c(6, 6, 0x00000000);
    c.g.DrawImage(&src, 3.0f, 2.0f);
    EXPECT_EQ(c.At(3, 2), 0xFFFF0000u);
    EXPECT_EQ(c.At(4, 3), 0xFFFFFFFFu);
    EXPECT_EQ(c.At(2, 2), 0u);
    ColorMatrix half{};
    for (int i = 0; i < 5; ++i)
        half.m[i][i] = 1;
    half.m[3][3] = 0.5f;
    ImageAttributes attr;
    attr.SetColorMatrix(&half);
    Canvas d(2, 2, 0x00000000);
    d.g.DrawImage(&src, RectF(0, 0, 2, 2), 0, 0, 2, 2, UnitPixel, &attr);
    EXPECT_EQ(d.At(0, 0), 0x80FF0000u);
}

TEST(GraphicsGoldens, ShapesAndStrokes)
{
    Canvas c(64, 48);
    c.g.SetSmoothingMode(SmoothingModeHighQuality);
    Pen pen(Color(0xFF2040A0), 3);
    pen.SetLineJoin(LineJoinRound);
    c.g.DrawEllipse(&pen, RectF(4, 4, 30, 20));
    SolidBrush brush{Color(0x80C02020)};
    c.g.FillPie(&brush, RectF(24, 10, 36, 34), 30, 240);
    pen.SetDashStyle(DashStyleDashDot);
    PointF pts[4] = {{4, 44}, {20, 30}, {36, 44}, {60, 30}};
    c.g.DrawCurve(&pen, pts, 4);
    rig::ExpectGolden(c, "shapes");
}
