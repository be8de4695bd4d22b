// The drags' cursor on a real display: an X server of its own (xvfb-run, 1280 x 1024, kept
// from resetting between clients so that root properties and the pointer stay), a work area
// published with xprop, the pointer moved and read back with xdotool. Events go straight into
// the component; the desktop answers through XFixes, XQueryPointer and XWarpPointer.
#include "tests/mouse/MouseTestSupport.h"

#include "platform/process/ChildProcess.h"
#include "platform/x11/X11Desktop.h"
#include "plugin/VstEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace mousetest;

namespace
{
constexpr const char* kUnderXvfb = "KESTRUNE_MOUSE_UNDER_XVFB";

std::string RunTool(const std::string& program, const std::vector<std::string>& args)
{
    kestrune::ChildProcessResult r = kestrune::RunChildProcess(program, args);
    EXPECT_EQ(r.exitCode, 0) << program << ": " << r.output;
    return r.output;
}

// Runs this one test again under its own X server; true in the run under it.
bool UnderOwnServer(const char* test)
{
    if (std::getenv(kUnderXvfb))
        return true;
    ::setenv(kUnderXvfb, "1", 1);
    const std::string out =
        RunTool("xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24 -noreset",
                             std::filesystem::read_symlink("/proc/self/exe").string(),
                             std::string("--gtest_filter=") + test});
    ::unsetenv(kUnderXvfb);
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    return false;
}

// "x:900 y:500 screen:0 window:..." as (x, y).
std::pair<int, int> Pointer()
{
    const std::string out = RunTool("xdotool", {"getmouselocation"});
    int x = -1, y = -1;
    std::sscanf(out.c_str(), "x:%d y:%d", &x, &y);
    return {x, y};
}

void MovePointer(int x, int y)
{
    RunTool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
}

struct DesktopDrag : Rig
{
    explicit DesktopDrag(int mode) : Rig(110)
    {
        Source(1, 0);    // minimum
        Source(2, 1000); // maximum
        Source(3, 1);    // scale
        Source(5, static_cast<float>(mode), kConnectorTypeInt);
    }
    float Value() { return element->R2L_GetFloat(element->NewStamp(), 0); }
};

TEST(MouseCursorDesktop, TheWorkAreaIsTheRootsElseTheMonitors)
{
    if (!UnderOwnServer("MouseCursorDesktop.TheWorkAreaIsTheRootsElseTheMonitors"))
        return;
    kestrune::DesktopRect area;
    ASSERT_TRUE(kestrune::GetDesktopWorkArea(0, &area));
    EXPECT_EQ(area.right, 1280); // nothing published: the one XRandR monitor
    EXPECT_EQ(area.bottom, 1024);
    RunTool("xprop",
            {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 20, 1000, 1004"});
    ASSERT_TRUE(kestrune::GetDesktopWorkArea(0, &area));
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 20);
    EXPECT_EQ(area.right, 1000);
    EXPECT_EQ(area.bottom, 1024);
    // A window id that names no window is no fault.
    RunTool("xprop", {"-root", "-remove", "_NET_WORKAREA"});
    ASSERT_TRUE(kestrune::GetDesktopWorkArea(0x7FFFFFF, &area));
    EXPECT_EQ(area.right, 1280);
}

// Mode 1: near the right edge (1000) the cursor goes back to where the drag began while the
// value grows; the release puts it there too.
TEST(MouseCursorDesktop, ModeOnePutsTheCursorBackAtItsStartWhileTheValueGrows)
{
    if (!UnderOwnServer("MouseCursorDesktop.ModeOnePutsTheCursorBackAtItsStartWhileTheValueGrows"))
        return;
    RunTool("xprop",
            {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 0, 1000, 1024"});
    CInstShowCursor::SetBackend(nullptr);
    MovePointer(900, 500);
    DesktopDrag drag(1);
    drag.Send(0, 0, 0);
    EXPECT_EQ(cursordisplay::GetDisplayCount(), -1);
    MovePointer(960, 500); // the user drags right: not near the edge yet
    drag.Send(4, 7.5f, 0);
    EXPECT_EQ(drag.Value(), 7.5f);
    EXPECT_EQ(Pointer(), std::make_pair(960, 500));
    MovePointer(997, 500); // within 5 pixels of the edge
    drag.Send(4, 12, 0);
    EXPECT_EQ(drag.Value(), 12.0f);
    EXPECT_EQ(Pointer(), std::make_pair(900, 500));
    MovePointer(930, 500); // the next move starts near the start again
    drag.Send(4, 4, 0);
    EXPECT_EQ(drag.Value(), 16.0f); // and the value went on growing
    EXPECT_EQ(Pointer(), std::make_pair(930, 500));
    drag.Send(2, 0, 0);
    EXPECT_EQ(Pointer(), std::make_pair(900, 500));
    EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);
}

// Mode 2 hides the cursor through XFixes and shows it where it was released; a close in the
// middle of a drag balances the count, also when the release never comes.
TEST(MouseCursorDesktop, ModeTwoHidesAndACloseBalancesTheCount)
{
    if (!UnderOwnServer("MouseCursorDesktop.ModeTwoHidesAndACloseBalancesTheCount"))
        return;
    // The desktop's own calls, recorded on the way.
    static std::vector<std::string> calls;
    static const CInstShowCursor::CursorBackend passOn{
        [](bool visible)
        {
            calls.push_back(visible ? "show" : "hide");
            CInstShowCursor::DesktopBackend()->show(visible);
        },
        [](int& x, int& y) { return CInstShowCursor::DesktopBackend()->getPosition(x, y); },
        [](int x, int y)
        {
            calls.push_back("set");
            CInstShowCursor::DesktopBackend()->setPosition(x, y);
        },
        CInstShowCursor::DesktopBackend()->workArea};
    CInstShowCursor::SetBackend(&passOn);
    MovePointer(300, 300);
    int x = 0, y = 0;
    ASSERT_TRUE(cursordisplay::GetCursorPos(x, y)); // the display answers
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(300, 300));
    {
        DesktopDrag drag(2);
        drag.Send(0, 0, 0);
        MovePointer(998, 300);
        drag.Send(4, 40, 0);
        EXPECT_EQ(drag.Value(), 40.0f);
        EXPECT_EQ(Pointer(), std::make_pair(998, 300)); // mode 2 never moves it
        drag.Send(2, 0, 0);
        EXPECT_EQ(Pointer(), std::make_pair(998, 300));
        EXPECT_EQ(calls, (std::vector<std::string>{"hide", "show"}));
        EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);
    }
    for (bool released : {false, true})
    {
        SCOPED_TRACE(released);
        calls.clear();
        DesktopDrag drag(2);
        drag.Send(0, 0, 0);
        drag.t.engine.ReleaseMouseCaptures(); // the button went up: no kind 2 reached it
        EXPECT_EQ(cursordisplay::GetDisplayCount(), -1);
        {
            VstEditor editor(nullptr, &drag.t.engine, nullptr);
            editor.close(); // the editor closes
        }
        EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);
        EXPECT_EQ(calls, (std::vector<std::string>{"hide", "show"}));
        if (released)
            drag.Send(2, 0, 0);
        EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);
    }
    CInstShowCursor::SetBackend(nullptr);
}
} // namespace
