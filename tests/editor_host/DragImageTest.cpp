// The drag image under Xvfb: a window of its own at the pointer less the hotspot, following
// the moves, that the pointer's window lookup looks through (the window under the picture is
// the one a drop goes to), gone with the drag.
#include "editor/DragImage.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/x11/X11Window.h"

#include <gtest/gtest.h>

TEST(DragImage, FollowsThePointerAndLetsTheWindowUnderItBeFound)
{
    kestrune::X11Window below;
    ASSERT_TRUE(below.CreatePopup(0, 0, 300, 300, "drag-target"));
    below.Show();
    Gdiplus::Bitmap picture(40, 30, Gdiplus::PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics g(&picture);
        Gdiplus::SolidBrush blue(Gdiplus::Color(0xFF2050C0));
        g.FillRectangle(&blue, Gdiplus::RectF(0, 0, 20, 30)); // the right half stays clear
    }
    DragImage image(&picture);
    ASSERT_TRUE(image.BeginDrag(Gdiplus::Point(5, 5), Gdiplus::Point(50, 50)));
    image.Show(true);
    EXPECT_TRUE(image.IsShown());
    ASSERT_NE(image.GetWindowId(), 0u);
    EXPECT_EQ(image.GetPosition(), Gdiplus::Point(45, 45));
    EXPECT_EQ(below.WindowAtScreenPoint(50, 50), below.GetId());
    image.DragMove(Gdiplus::Point(60, 70));
    EXPECT_EQ(image.GetPosition(), Gdiplus::Point(55, 65));
    EXPECT_EQ(below.WindowAtScreenPoint(60, 70), below.GetId());
    EXPECT_EQ(below.WindowAtScreenPoint(500, 500), 0u); // the root alone
    image.EndDrag();
    EXPECT_EQ(image.GetWindowId(), 0u);
    EXPECT_FALSE(image.IsShown());
}
