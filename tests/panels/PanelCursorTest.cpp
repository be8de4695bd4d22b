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
    const unsigned long editor = screen.OpenPluginPanel(plugin);
    ASSERT_NE(editor, 0u);
    ExpectCursorsAndTips(editor);
    plugin.Dispatch(effEditClose);
}

TEST_F(PanelCursorTest, TheApplicationsPanelNamesCursorsAndShowsTips)
{
    ASSERT_FALSE(PanelExports().empty());
    SpawnedProcess process({PanelExports() / "PanelLook"});
    ASSERT_TRUE(process.Started());
    unsigned long window = 0;
    const unsigned long panel = screen.WaitForApplicationPanel(&window);
    ASSERT_NE(panel, 0u);
    ExpectCursorsAndTips(panel);
    EXPECT_TRUE(screen.CloseApplication(process, window));
}
