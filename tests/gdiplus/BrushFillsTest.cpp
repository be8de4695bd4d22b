// Hatch and texture brushes, gradient blends and brush transforms, a path widened by a pen and
// the outline hit test, and locked pixel rows: each checked by pixels or by the path it makes.
#include "tests/gdiplus/PictureRig.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Gdiplus;

TEST(HatchBrush, PaintsItsPatternOnTheDeviceGrid)
{
    struct Case
    {
        HatchStyle style;
        Point fore[2];
        Point back[2];
    };
    const Case cases[] = {
        {HatchStyleHorizontal, {{3, 0}, {5, 8}}, {{3, 1}, {0, 7}}},
        {HatchStyleVertical, {{0, 3}, {8, 5}}, {{1, 3}, {7, 0}}},
        {HatchStyleForwardDiagonal, {{2, 2}, {11, 3}}, {{3, 2}, {0, 7}}},
        {HatchStyleBackwardDiagonal, {{7, 0}, {0, 7}}, {{0, 0}, {7, 7}}},
        {HatchStyleCross, {{0, 5}, {5, 8}}, {{1, 1}, {7, 7}}},
        {HatchStyle(49), {{0, 0}, {3, 2}}, {{2, 0}, {0, 2}}}, // small checker board
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.style));
        rig::Canvas canvas(16, 16);
        const HatchBrush brush(c.style, Color(0xFFFF0000), Color(0xFF0000FF));
        canvas.g.FillRectangle(&brush, RectF(0, 0, 16, 16));
        for (const Point& p : c.fore)
            EXPECT_EQ(canvas.At(p.X, p.Y), 0xFFFF0000u) << p.X << "," << p.Y;
        for (const Point& p : c.back)
            EXPECT_EQ(canvas.At(p.X, p.Y), 0xFF0000FFu) << p.X << "," << p.Y;
    }
    // The pattern stays on the device grid under a world translation.
    rig::Canvas canvas(16, 16);
    canvas.g.TranslateTransform(3, 0);
    const HatchBrush vertical(HatchStyleVertical, Color(0xFF000000), Color(0x00000000));
    canvas.g.FillRectangle(&vertical, RectF(0, 0, 13, 16));
    EXPECT_EQ(canvas.At(8, 4), 0xFF000000u);
    EXPECT_EQ(canvas.At(3, 4), 0xFFFFFFFFu);
    // An unknown style paints horizontal lines and records the failure.
    const HatchBrush bad(HatchStyle(99), Color(0xFF000000));
    EXPECT_EQ(bad.GetHatchStyle(), HatchStyleHorizontal);
    EXPECT_EQ(bad.GetLastStatus(), InvalidParameter);
}

TEST(TextureBrush, TilesFlipsClampsAndFollowsItsTransform)
{
    Bitmap image(2, 1, PixelFormat32bppARGB);
    image.SetPixel(0, 0, Color(0xFFFF0000));
    image.SetPixel(1, 0, Color(0xFF00FF00));
    struct Case
    {
        WrapMode wrap;
        ARGB row[6]; // pixels 0..5 of row 0
    };
    const ARGB R = 0xFFFF0000, G = 0xFF00FF00, W = 0xFFFFFFFF;
    const Case cases[] = {
        {WrapModeTile, {R, G, R, G, R, G}},
        {WrapModeTileFlipX, {R, G, G, R, R, G}},
        {WrapModeTileFlipXY, {R, G, G, R, R, G}},
        {WrapModeClamp, {R, G, W, W, W, W}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.wrap));
        rig::Canvas canvas(6, 2);
        const TextureBrush brush(&image, c.wrap);
        canvas.g.FillRectangle(&brush, RectF(0, 0, 6, 2));
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(canvas.At(x, 0), c.row[x]) << x;
    }
    // Scaled by 2 and moved by one texel: blocks of two pixels, starting with green.
    rig::Canvas canvas(8, 2);
    TextureBrush brush(&image);
    brush.ScaleTransform(2, 2);
    brush.TranslateTransform(1, 0);
    canvas.g.FillRectangle(&brush, RectF(0, 0, 8, 2));
    const ARGB expected[8] = {G, G, R, R, G, G, R, R};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(canvas.At(x, 0), expected[x]) << x;
    std::unique_ptr<Brush> clone(brush.Clone());
    EXPECT_TRUE(static_cast<TextureBrush*>(clone.get())->Transform().Equals(&brush.Transform()));
    // A texture without pixels paints nothing.
    Bitmap empty(0, 0);
    const TextureBrush none(&empty);
    rig::Canvas blank(4, 4);
    blank.g.FillRectangle(&none, RectF(0, 0, 4, 4));
    EXPECT_EQ(blank.At(1, 1), W);
}

TEST(GradientBlend, ShapesTheRampAndChecksItsPositions)
{
    auto grey = [](const rig::Canvas& c, int x) { return int(c.At(x, 1) & 0xFF); };
    const Color black(0xFF000000), white(0xFFFFFFFF);
    {
        // A triangle: white at the focus, black at both ends.
        rig::Canvas canvas(101, 3);
        LinearGradientBrush brush(PointF(0, 0), PointF(100, 0), black, white);
        ASSERT_EQ(brush.SetBlendTriangularShape(0.5f, 1.0f), Ok);
        canvas.g.FillRectangle(&brush, RectF(0, 0, 101, 3));
        EXPECT_LE(grey(canvas, 0), 4);
        EXPECT_GE(grey(canvas, 50), 250);
        EXPECT_NEAR(grey(canvas, 25), 128, 6);
        EXPECT_NEAR(grey(canvas, 75), 128, 6);
    }
    {
        // A bell: flatter near the ends and the focus than the triangle.
        rig::Canvas canvas(101, 3);
        LinearGradientBrush brush(PointF(0, 0), PointF(100, 0), black, white);
        ASSERT_EQ(brush.SetBlendBellShape(0.5f, 1.0f), Ok);
        canvas.g.FillRectangle(&brush, RectF(0, 0, 101, 3));
        EXPECT_LT(grey(canvas, 5), 10);
        EXPECT_GE(grey(canvas, 48), 245);
        EXPECT_NEAR(grey(canvas, 25), 128, 10);
    }
    {
        // Preset colours: red, then green half-way, then blue.
        rig::Canvas canvas(101, 3);
        LinearGradientBrush brush(PointF(0, 0), PointF(100, 0), black, white);
        const Color colours[3] = {Color(0xFFFF0000), Color(0xFF00FF00), Color(0xFF0000FF)};
        const REAL positions[3] = {0, 0.5f, 1};
        ASSERT_EQ(brush.SetInterpolationColors(colours, positions, 3), Ok);
        canvas.g.FillRectangle(&brush, RectF(0, 0, 101, 3));
        EXPECT_EQ(canvas.At(50, 1) & 0x00FF00FF, 0u);
        EXPECT_GE(int((canvas.At(50, 1) >> 8) & 255), 250);
    }
    LinearGradientBrush brush(PointF(0, 0), PointF(10, 0), black, white);
    const REAL f[2] = {0, 1}, notFromZero[2] = {0.1f, 1}, up[3] = {0, 0.6f, 0.5f};
    EXPECT_EQ(brush.SetBlend(f, notFromZero, 2), InvalidParameter);
    EXPECT_EQ(brush.SetBlend(up, up, 3), InvalidParameter);
    EXPECT_EQ(brush.SetBlend(f, f, 1), InvalidParameter);
    EXPECT_EQ(brush.SetBlendTriangularShape(1.5f), InvalidParameter);
    EXPECT_TRUE(brush.Blend().factors.empty());
    // A path gradient's blend runs from the boundary to the centre.
    rig::Canvas canvas(41, 41);
    const PointF square[4] = {{0, 0}, {40, 0}, {40, 40}, {0, 40}};
    PathGradientBrush radial(square, 4);
    radial.SetCenterColor(white);
    const Color surround = black;
    int one = 1;
    radial.SetSurroundColors(&surround, &one);
    const REAL factors[3] = {0, 1, 1}, positions[3] = {0, 0.5f, 1};
    ASSERT_EQ(radial.SetBlend(factors, positions, 3), Ok);
    canvas.g.FillRectangle(&radial, RectF(0, 0, 41, 41));
    EXPECT_GE(int(canvas.At(20, 12) & 255), 245); // inside the half-way ring: all centre colour
    EXPECT_NEAR(int(canvas.At(20, 5) & 255), 128, 20);
}

TEST(GraphicsPathWiden, OutlinesThePenAndAnswersOutlineHits)
{
    struct Case
    {
        LineCap cap;
        LineJoin join;
        RectF bounds;
    };
    const Case cases[] = {
        {LineCapFlat, LineJoinMiter, RectF(0, -2, 20, 4)},
        {LineCapSquare, LineJoinMiter, RectF(-2, -2, 24, 4)},
        {LineCapRound, LineJoinRound, RectF(-2, -2, 24, 4)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.cap));
        GraphicsPath path;
        path.AddLine(0, 0, 20, 0);
        Pen pen(Color(0xFF000000), 4);
        pen.SetStartCap(c.cap);
        pen.SetLineJoin(c.join);
        ASSERT_EQ(path.Widen(&pen), Ok);
        EXPECT_EQ(path.GetFillMode(), FillModeWinding);
        RectF b;
        path.GetBounds(&b);
        // Round parts are polygons within the flatness (0.25) of the arc.
        const double tolerance = c.cap == LineCapRound ? 0.25 : 0.05;
        EXPECT_NEAR(b.X, c.bounds.X, tolerance);
        EXPECT_NEAR(b.Y, c.bounds.Y, tolerance);
        EXPECT_NEAR(b.Width, c.bounds.Width, 2 * tolerance);
        EXPECT_NEAR(b.Height, c.bounds.Height, 2 * tolerance);
    }
    // A closed square widened is a ring: inside the band is covered, the middle is not.
    GraphicsPath ring;
    ring.AddRectangle(RectF(0, 0, 20, 20));
    Pen pen(Color(0xFF000000), 2);
    EXPECT_TRUE(ring.IsOutlineVisible(0, 10, &pen));
    EXPECT_TRUE(ring.IsOutlineVisible(0.9f, 10, &pen));
    EXPECT_FALSE(ring.IsOutlineVisible(1.2f, 10, &pen));
    EXPECT_FALSE(ring.IsOutlineVisible(10, 10, &pen));
    EXPECT_FALSE(ring.IsOutlineVisible(0, 10, nullptr));
    EXPECT_EQ(ring.GetPointCount(), 4); // the hit test leaves the path as it was
    // The pen transform's area scale widens the outline too.
    Pen scaled(Color(0xFF000000), 2);
    scaled.ScaleTransform(2, 2);
    EXPECT_FLOAT_EQ(scaled.StrokeWidth(), 4.0f);
    EXPECT_TRUE(ring.IsOutlineVisible(1.5f, 10, &scaled));
    // A path widened by a pen of width 0 is empty.
    GraphicsPath line;
    line.AddLine(0, 0, 5, 5);
    Pen thin(Color(0xFF000000), 0);
    line.Widen(&thin);
    EXPECT_EQ(line.GetPointCount(), 0);
}

TEST(BitmapLockBits, HandsOutRowsAndWritesThemBack)
{
    Bitmap bitmap(3, 2, PixelFormat32bppARGB);
    bitmap.SetPixel(0, 0, Color(0x80102030));
    bitmap.SetPixel(2, 1, Color(0xFF405060));
    BitmapData data;
    const Rect all(0, 0, 3, 2);
    ASSERT_EQ(bitmap.LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    EXPECT_EQ(data.Width, 3u);
    EXPECT_EQ(data.Height, 2u);
    EXPECT_EQ(data.Stride, 12);
    EXPECT_EQ(data.PixelFormat, PixelFormat32bppARGB);
    auto* bytes = static_cast<std::uint8_t*>(data.Scan0);
    EXPECT_EQ(bytes[0], 0x30); // B, G, R, A
    EXPECT_EQ(bytes[3], 0x80);
    EXPECT_EQ(bytes[12 + 8 + 2], 0x40);
    BitmapData second;
    EXPECT_EQ(bitmap.LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &second), WrongState);
    bytes[4] = 0x11; // pixel (1, 0): in the image's own format, written back on unlock
    bytes[7] = 0xFF;
    BitmapData forged = data;
    forged.Reserved += 1;
    EXPECT_EQ(bitmap.UnlockBits(&forged), InvalidParameter);
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
    EXPECT_EQ(bitmap.UnlockBits(&data), InvalidParameter);
    Color c;
    bitmap.GetPixel(1, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFF000011u);
    // 24-bit rows are padded to four bytes; a read lock in another format writes nothing back.
    const Rect part(1, 0, 2, 2);
    ASSERT_EQ(bitmap.LockBits(&part, ImageLockModeRead, PixelFormat24bppRGB, &data), Ok);
    EXPECT_EQ(data.Stride, 8);
    static_cast<std::uint8_t*>(data.Scan0)[0] = 0x99;
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
    bitmap.GetPixel(1, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFF000011u);
    // A write lock in the premultiplied format goes back straight.
    ASSERT_EQ(bitmap.LockBits(&all, ImageLockModeWrite, PixelFormat32bppPARGB, &data), Ok);
    auto* p = static_cast<std::uint8_t*>(data.Scan0);
    p[0] = 0x40, p[1] = 0x40, p[2] = 0x40, p[3] = 0x80; // half-transparent mid grey
    ASSERT_EQ(bitmap.UnlockBits(&data), Ok);
    bitmap.GetPixel(0, 0, &c);
    EXPECT_NEAR(int(c.GetR()), 0x80, 1);
    EXPECT_EQ(int(c.GetA()), 0x80);
    // Areas outside the image, unsupported formats and empty bitmaps are refused.
    const Rect outside(2, 0, 2, 2);
    EXPECT_EQ(bitmap.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data),
              InvalidParameter);
    EXPECT_EQ(bitmap.LockBits(&all, ImageLockModeRead, PixelFormat8bppIndexed, &data),
              InvalidParameter);
    Bitmap empty(0, 0);
    EXPECT_EQ(empty.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data),
              InvalidParameter);
    EXPECT_FALSE(bitmap.IsLocked());
}
