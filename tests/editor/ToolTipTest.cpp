// The editor's tooltip without an X server: the pointer is what the test says, the timers fire
// when the test fires them.
#include "editor/CToolTip.h"

#include <gtest/gtest.h>

namespace
{
struct Pointer
{
    Gdiplus::Point client{50, 50};
    bool over = true;
};

struct ToolTipTest : testing::Test
{
    ToolTipTest()
    {
        tip.SetPointerReader(
            [this](Gdiplus::Point* client, Gdiplus::Point* screen)
            {
                *client = pointer.client;
                *screen = Gdiplus::Point(pointer.client.X + 1000, pointer.client.Y + 500);
                return pointer.over;
            });
    }
    // Shows a tooltip over the tool rectangle around the pointer and lets its delay pass.
    void ShowOnce()
    {
        tip.Show("Title\nSome text", PixelRect{40, 40, 60, 60});
        ASSERT_EQ(tip.GetPendingTimer(), CToolTip::kTimerShow);
        tip.OnTimer(CToolTip::kTimerShow);
        ASSERT_TRUE(tip.IsOnScreen());
    }
    Pointer pointer;
    CToolTip tip{nullptr};
};

TEST_F(ToolTipTest, ShowsAfterTheRestAndAMoveOfOnePixelHidesIt)
{
    ShowOnce();
    EXPECT_EQ(tip.GetLines().size(), 2u);
    EXPECT_EQ(tip.GetShowCount(), 1);
    // beside the rest point: 8 right, 24 down
    EXPECT_EQ(tip.GetPopupRect().Y, 550 + 24);
    EXPECT_GT(tip.GetPopupRect().Width, 12);
    pointer.client.X += 1;
    tip.RelayMouseMove();
    EXPECT_FALSE(tip.IsOnScreen());
    EXPECT_FALSE(tip.IsActive());
    EXPECT_TRUE(tip.HasResetTimer()); // the pop starts the end of quick mode
}

TEST_F(ToolTipTest, AnEmptyToolRectangleNeverShowsAndAPressPops)
{
    tip.Show("Text", PixelRect{});
    EXPECT_EQ(tip.GetPendingTimer(), 0);
    EXPECT_FALSE(tip.IsOnScreen());
    tip.Hide();
    ShowOnce();
    tip.RelayButtonDown();
    EXPECT_FALSE(tip.IsOnScreen());
}

TEST_F(ToolTipTest, TheThirdTooltipInARowTurnsQuickModeOnUntilTheResetTimer)
{
    for (int i = 0; i < 3; ++i)
    {
        ShowOnce();
        EXPECT_EQ(tip.IsQuick(), i == 2) << i;
        tip.Pop();
    }
    EXPECT_EQ(tip.GetShowCount(), 3);
    // the auto-hide takes it down and forgets the tool rectangle
    ShowOnce();
    tip.OnTimer(CToolTip::kTimerHide);
    EXPECT_FALSE(tip.IsOnScreen());
    tip.Activate();
    EXPECT_EQ(tip.GetPendingTimer(), 0);
    tip.OnTimer(CToolTip::kTimerReset);
    EXPECT_FALSE(tip.IsQuick());
    EXPECT_EQ(tip.GetShowCount(), 0);
}

TEST_F(ToolTipTest, EmptyPiecesOfTheTextAreDropped)
{
    tip.SetLines("\nA\n\nB\n");
    ASSERT_EQ(tip.GetLines().size(), 2u);
    EXPECT_EQ(tip.GetLines()[1], "B");
    tip.SetLines("");
    EXPECT_TRUE(tip.GetLines().empty());
    EXPECT_EQ(tip.Measure().Width, 0);
}
} // namespace
