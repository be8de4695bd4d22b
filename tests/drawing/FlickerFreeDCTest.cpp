// The paint double buffer: nothing reaches the target until the paint ends, then exactly the
// painted rectangle, in the target's coordinates, over the background colour.
#include "gui/CFlickerFreeDC.h"
#include "tests/drawing/DrawingSupport.h"

using namespace Gdiplus;

TEST(FlickerFreeDCTest, CopiesThePaintedRectangleWhenItEnds)
{
    rig::Canvas target(60, 60, 0xFFFFFFFF);
    const PaintRect rect{10, 20, 40, 50};
    {
        CFlickerFreeDC dc(&target.g, &rect, 0xFF0000FF);
        ASSERT_TRUE(dc.UsesMemory());
        SolidBrush red{Color(0xFFFF0000)};
        // Target coordinates: only the part inside the rectangle lands.
        dc.GetGraphics()->FillRectangle(&red, RectF(0, 0, 25, 60));
        EXPECT_EQ(target.At(15, 30), 0xFFFFFFFF); // not yet
    }
    EXPECT_EQ(target.At(15, 30), 0xFFFF0000);
    EXPECT_EQ(target.At(30, 30), 0xFF0000FF); // the background inside the rectangle
    EXPECT_EQ(target.At(5, 30), 0xFFFFFFFF);  // outside: untouched
    EXPECT_EQ(target.At(15, 55), 0xFFFFFFFF);
    EXPECT_EQ(target.At(39, 49), 0xFF0000FF); // right and bottom edges exclusive
    EXPECT_EQ(target.At(40, 49), 0xFFFFFFFF);
}

TEST(FlickerFreeDCTest, WithoutARectangleTheClipBoundsArePainted)
{
    rig::Canvas target(40, 40, 0xFFFFFFFF);
    target.g.SetClip(RectF(5, 5, 10, 10));
    {
        CFlickerFreeDC dc(&target.g, nullptr, 0xFF00FF00);
        EXPECT_EQ(dc.GetRect().left, 5);
        EXPECT_EQ(dc.GetRect().right, 15);
    }
    EXPECT_EQ(target.At(10, 10), 0xFF00FF00);
    EXPECT_EQ(target.At(20, 20), 0xFFFFFFFF);
}

TEST(FlickerFreeDCTest, WithoutAClipTheWholeSurfaceIsPainted)
{
    std::vector<uint32_t> words(20 * 10, 0);
    {
        Graphics target(words.data(), 20, 10, 20 * 4);
        CFlickerFreeDC dc(&target, nullptr, 0xFF00FF00);
        EXPECT_TRUE(dc.UsesMemory());
        EXPECT_EQ(dc.GetRect().right, 20);
        EXPECT_EQ(dc.GetRect().bottom, 10);
    }
    EXPECT_EQ(words.front(), 0xFF00FF00u);
    EXPECT_EQ(words.back(), 0xFF00FF00u);
}
