// Cursors and tips over the panel of tests/panels/PanelLayout.h, in the plugin's window and
// in the application's: the pointer moved by xdotool, the cursor the X server shows read back
// through XFixes and compared with the server's own pictures of the cursor-font shapes, and
// the tip window found by its name once the pointer rests.
#include "platform/vst/VstHost.h"
#include "tests/panels/PanelScreen.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/support/XvfbServer.h"

#include <X11/cursorfont.h>

using namespace panels;

namespace
{
struct PanelCursorTest : testing::Test
{
    void SetUp() override
    {
        if (!xvfb.IsRunning())
            GTEST_SKIP() << "no Xvfb";
    }
    // What each place of the panel shows: the Ruby component's cross hair, the mouse areas'
    // pointing hand, the edit field's text cursor, the arrow where nothing answers; and the
    // tips of the Ruby component and of both mouse areas.
    void ExpectCursorsAndTips(unsigned long window)
    {
        struct Place
        {
            PanelPoint point;
            unsigned shape;
        };
        const Place places[] = {{kRubyTip, XC_crosshair},
                                {kGainTip, XC_hand2},
                                {kEditPoint, XC_xterm},
                                {kMuteTip, XC_hand2},
                                {kNothing, XC_left_ptr}};
        for (const Place& place : places)
        {
            const PanelScreen::CursorPicture expected = screen.FontCursor(place.shape);
            ASSERT_FALSE(expected.pixels.empty());
            screen.MoveTo(window, place.point);
            EXPECT_TRUE(screen.WaitFor([&] { return screen.ShownCursor() == expected; }))
                << "at " << place.point.x << "," << place.point.y << " the cursor is not shape "
                << place.shape;
        }
        for (const PanelPoint& tip : {kGainTip, kMuteTip, kRubyTip})
        {
            screen.MoveTo(window, tip);
            EXPECT_TRUE(screen.WaitForWindowNamed(tip.what)) << "no tip " << tip.what;
        }
    }

    testx::XvfbServer xvfb{"640x480x24"};
    PanelScreen screen;
};
} // namespace

TEST_F(PanelCursorTest, ThePluginsPanelNamesCursorsAndShowsTips)
{
    ASSERT_FALSE(PanelExports().empty());
    kestrune::VstPlugin plugin(PanelExports() / "panel.so");
    const unsigned long host = screen.TopLevel(200, 150);
    ASSERT_EQ(plugin.Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(host)), 1);
    const unsigned long editor = screen.OnlyChild(host);
    ASSERT_NE(editor, 0u);
    ASSERT_TRUE(screen.WaitForPanelPixel(editor, kControls[0]));
    ExpectCursorsAndTips(editor);
    plugin.Dispatch(effEditClose);
}

TEST_F(PanelCursorTest, TheApplicationsPanelNamesCursorsAndShowsTips)
{
    ASSERT_FALSE(PanelExports().empty());
    SpawnedProcess process({PanelExports() / "PanelLook"});
    ASSERT_TRUE(process.Started());
    const unsigned long window = screen.WaitForNamedWindow("PanelLook");
    ASSERT_NE(window, 0u);
    const unsigned long panel = screen.OnlyChild(window);
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(screen.WaitForPanelPixel(panel, kControls[0]));
    ExpectCursorsAndTips(panel);
    screen.CloseWindow(window);
    int exitCode = -2;
    ASSERT_TRUE(process.WaitExit(&exitCode));
    EXPECT_EQ(exitCode, 0);
}
