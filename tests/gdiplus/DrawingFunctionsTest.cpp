// The shared drawing functions, the graphics objects' drawing and the bitmap value.
#include "PictureRig.h"
#include "tests/support/TestPaths.h"

#include "gui/CGOShapes.h"
#include "gui/CVXBitmap.h"
#include "gui/DrawingFunctions.h"
#include "gui/GridUnits.h"
#include "gui/OffscreenBuffer.h"

using namespace Gdiplus;
using rig::Canvas;

TEST(DrawingFunctions, ArrowPoints)
{
    GraphicsPath right, left;
    AddArrowFigure(&right, RectF(0, 0, 10, 4), 4, 0.5f, 0.5f);
    AddArrowFigure(&left, RectF(0, 0, 10, 4), 1, 0.5f, 0.5f);
    ASSERT_EQ(right.GetPointCount(), 7);
    EXPECT_EQ(right.Points()[3], PointF(10, 2));
    EXPECT_EQ(right.Points()[0], PointF(0, 1));
    EXPECT_EQ(right.Points()[6], PointF(0, 3));
    EXPECT_EQ(left.Points()[3], PointF(0, 2));
}

TEST(DrawingFunctions, RoundedRectOfWidthTwoDHasNoTopLine)
{
    // One unit wider adds the top and the bottom lines.
    GraphicsPath exact, wider;
    AddRoundedRectFigure(&exact, RectF(0, 0, 8, 20), 4, false);
    AddRoundedRectFigure(&wider, RectF(0, 0, 9, 20), 4, false);
    EXPECT_GT(wider.GetPointCount(), exact.GetPointCount());
    GraphicsPath squareExact, squareWider;
    AddRoundedRectFigure(&squareExact, RectF(0, 0, 4, 20), 4, true); // width d: no bottom line
    AddRoundedRectFigure(&squareWider, RectF(0, 0, 5, 20), 4, true);
    EXPECT_GT(squareWider.GetPointCount(), squareExact.GetPointCount());
}

TEST(DrawingFunctions, ColourBlendAndRectangles)
{
    EXPECT_EQ(InterpolateColor(0xFF000000, 0xFFFFFFFF, 0.5f), 0xFF7F7F7Fu);
    EXPECT_EQ(InterpolateColor(0xFF000000, 0xFFFFFFFF, 2), 0xFFFFFFFFu);
    EXPECT_EQ(InterpolateColor(0xFF000000, 0xFFFFFFFF, -1), 0xFF000000u);
    EXPECT_EQ(UnionRectWithPoint(RectF(0, 0, 10, 10), PointF(-5, 20)), RectF(-5, 0, 15, 20));
    EXPECT_EQ(NormalizeRect(RectF(10, 10, -4, -6)), RectF(6, 4, 4, 6));
    EXPECT_EQ(ScaleRect(RectF(1, 2, 3, 4), 2, false), RectF(1, 2, 6, 8));
    EXPECT_FLOAT_EQ(GridToPixels(1.5f), 12.0f);
    EXPECT_FLOAT_EQ(PixelsToGrid(12.0f), 1.5f);
    EXPECT_EQ(GridToPixels(RectF(1, -1, -2, 0.5f)), RectF(8, -8, -16, 4));
}

TEST(DrawingFunctions, FadedImageHalvesAlphaAndGreys)
{
    Bitmap src(1, 1, PixelFormat32bppARGB);
    src.SetPixel(0, 0, Color(0xFFFF0000));
    Canvas half(1, 1, 0);
    DrawImageFaded(&half.g, &src, 0, 0, 0.5f, 0);
    EXPECT_EQ(Color(half.At(0, 0)).GetA(), 128);
    Canvas grey(1, 1, 0);
    DrawImageFaded(&grey.g, &src, 0, 0, 0.999f, 5); // acts as 1
    Color g(grey.At(0, 0));
    EXPECT_NEAR(g.GetR(), 85, 1);
    EXPECT_NEAR(g.GetG(), 85, 1);
}

TEST(DrawingFunctions, ClipScopeRestores)
{
    Canvas c(20, 20);
    c.g.SetClip(RectF(0, 0, 10, 10));
    ClipRectScope scope;
    scope.Begin(&c.g, RectF(15, 15, 5, 5));
    EXPECT_TRUE(c.g.IsVisible(16, 16));
    scope.End();
    EXPECT_FALSE(c.g.IsVisible(16, 16));
    EXPECT_TRUE(c.g.IsVisible(5, 5));
}

TEST(DrawingFunctions, OffscreenBuffer)
{
    Canvas c(20, 20);
    OffscreenBuffer buffer;
    buffer.Resize(10, 10);
    EXPECT_FALSE(buffer.DrawTo(&c.g, nullptr));
    ASSERT_NE(buffer.GetBitmap(), nullptr);
    PaintRect left{-30, 0, -10, 10};
    EXPECT_TRUE(buffer.DrawTo(&c.g, &left));
    Bitmap* kept = buffer.GetBitmap();
    buffer.Resize(10, 10);
    EXPECT_EQ(buffer.GetBitmap(), kept);
    buffer.Resize(11, 10);
    EXPECT_EQ(buffer.GetBitmap(), nullptr);
}

TEST(GraphicsObjects, StdPrimitiveBackgroundAtZoomAndOffset)
{
    GraphicsRecording rec;
    std::unique_ptr<Graphics> g(Graphics::CreateRecordingOnly(&rec));
    CGOStdPrimitiveBackground body(RectF(0, 0, 11, 11));
    body.Draw(g.get(), 8, PointF(2, 3));
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].rfind("FillPath Solid(FF606060) M16,28 C", 0), 0u) << rec.calls[0];

    Canvas c(120, 120);
    c.g.SetSmoothingMode(SmoothingModeHighQuality);
    c.g.SetPixelOffsetMode(PixelOffsetModeHalf);
    body.Draw(&c.g, 8, PointF(2, 3));
    EXPECT_EQ(c.At(60, 60), 0xFF606060u);
    EXPECT_EQ(c.At(16, 24), 0xFFFFFFFFu); // rounded corner
    EXPECT_EQ(c.At(20, 60), 0xFF606060u);
    EXPECT_EQ(c.Ink(), Rect(16, 24, 104, 112));
}

TEST(GraphicsObjects, ShadowIsHalfAlphaGreyAndColourComesBack)
{
    GraphicsRecording rec;
    std::unique_ptr<Graphics> g(Graphics::CreateRecordingOnly(&rec));
    CGORectFilled rect(RectF(0, 0, 1, 1), 0xFF123456);
    rect.DrawShadow(g.get(), 10, PointF(0, 0));
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0], "FillRectangle Solid(7F808080) M4,4 L14,4 L14,14 L4,14 Z");
    EXPECT_EQ(rect.GetColour(), 0xFF123456u);
    rect.SetVisible(false);
    rect.DrawShadow(g.get(), 10, PointF(0, 0));
    rect.DrawIfVisible(g.get(), 10, PointF(0, 0));
    EXPECT_EQ(rec.calls.size(), 1u);
}

TEST(GraphicsObjects, ShapesDrawAtZoomAndOffset)
{
    GraphicsRecording rec;
    std::unique_ptr<Graphics> g(Graphics::CreateRecordingOnly(&rec));
    CGOLine line(RectF(1, 1, 2, -1), 0xFF000000, 0.25f, 1);
    line.Draw(g.get(), 4, PointF(1, 0));
    EXPECT_EQ(rec.calls.back(), "DrawLine Pen(FF000000 w=1 dash=1 caps=2/2 join=0) M8,4 L16,0");
    GraphicsPath tri;
    PointF pts[3] = {{0, 0}, {2, 0}, {0, 2}};
    tri.AddPolygon(pts, 3);
    CGOPathFilled path(tri, 0xFF00FF00);
    path.SetRect(RectF(50, 50, 1, 1)); // ignored
    EXPECT_EQ(path.GetRect(), RectF(0, 0, 2, 2));
    path.Draw(g.get(), 2, PointF(1, 1));
    EXPECT_EQ(rec.calls.back(), "FillPath Solid(FF00FF00) M2,2 L6,2 L2,6 Z");
}

TEST(GraphicsObjects, LabelsAndTitlePicture)
{
    Canvas c(160, 80);
    c.g.SetSmoothingMode(SmoothingModeHighQuality);
    c.g.SetTextRenderingHint(TextRenderingHintAntiAlias);
    CGOStdPrimitiveBackground body(RectF(0, 0, 16, 8));
    CGOStdPrimitiveTitle title(RectF(0, 0, 16, 2), "Title", 0);
    CGOStdPrimitiveInputLabel in(0, "in", 0);
    in.SetRect(RectF(0, 2.2f, 5, 1.6f));
    CGOStdPrimitiveOutputLabel out(1, "out", 0);
    out.SetRect(RectF(11, 4.2f, 5, 1.6f));
    CGOStdPrimitiveInputGroupLabel group(2, 1, "grp");
    group.SetRect(RectF(0, 6.2f, 5, 1.6f));
    for (CGraphicsObj* o : std::initializer_list<CGraphicsObj*>{&body, &title, &in, &out, &group})
        o->DrawIfVisible(&c.g, 9, PointF(0.5f, 0.5f));
    EXPECT_EQ(c.At(80, 60), 0xFF606060u);
    rig::ExpectGolden(c, "symbol");
}

TEST(BitmapValue, EqualityCompositesOnWhite)
{
    std::string dir = std::string(KESTRUNE_FIXTURES) + "/images/";
    CVXBitmap png(CString((dir + "rgb24.bmp").c_str()));
    CVXBitmap bmp(CString((dir + "rle8.bmp").c_str()));
    CVXBitmap other(CString((dir + "mono1.bmp").c_str()));
    EXPECT_TRUE(png.IsEqual(bmp)); // same pixels, different formats
    EXPECT_FALSE(png.IsEqual(other));
    CVXBitmap missing(CString("/nonexistent.png"));
    EXPECT_EQ(missing.m_pBitmap, nullptr);
    EXPECT_FALSE(missing.IsEqual(missing));

    Bitmap a(2, 1, PixelFormat32bppARGB), b(2, 1, PixelFormat32bppARGB),
        taller(2, 2, PixelFormat32bppARGB);
    a.SetPixel(0, 0, Color(0x00FF0000));
    b.SetPixel(0, 0, Color(0x000000FF));
    EXPECT_TRUE(BitmapsEqual(&a, &b)); // transparent pixels of different colour
    EXPECT_FALSE(BitmapsEqual(&a, &taller));
}

TEST(BitmapValue, FormatWordsAndEncoders)
{
    EXPECT_EQ(ImageFormatForWord("jpeg"), CString("image/jpeg"));
    for (const char* w : {"Jpeg", "PNG", "jpg"})
        EXPECT_EQ(ImageFormatForWord(w), CString("image/png"));
    EXPECT_TRUE(IsNoEmbedWord("none"));
    EXPECT_FALSE(IsNoEmbedWord("None"));
    CLSID clsid;
    EXPECT_EQ(FindImageEncoderClsid(L"image/jpg", &clsid), -1);
    EXPECT_EQ(FindImageEncoderClsid(L"image/jpeg", &clsid), 1);
}
