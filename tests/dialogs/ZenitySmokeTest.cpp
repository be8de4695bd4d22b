// The real zenity on an X server of our own: a Yes/No box opens, the UI loop keeps delivering
// its timers while it is open, and Return (its default button, Yes) closes it; an OK/Cancel box
// closed by what a window manager sends for its close button answers Cancel.
#include "platform/dialogs/ZenityDialogs.h"
#include "platform/runloop/RunLoop.h"
#include "tests/dialogs/FakeZenity.h"
#include "tests/editor_host/XInputSupport.h"
#include "tests/support/XCloseRequest.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>

using namespace kestrune;

namespace
{
// A message box of the real zenity, run on the UI loop until it is answered.
struct OpenBox
{
    explicit OpenBox(uint32_t style)
    {
        UiLoop().Post(
            [this, style]
            {
                MessageBoxRequest request;
                request.text = "Keep the take?";
                request.title = "Smoke";
                request.style = style;
                answer = ZenityDialogService().RunMessageBox(request);
                done = true;
            });
    }
    // The box's window as xdotool finds it.
    bool FindWindow()
    {
        return dialogtest::WaitFor(
            [&]
            {
                std::istringstream found(
                    RunChildProcess("xdotool", {"search", "--onlyvisible", "--class", "zenity"})
                        .output);
                return bool(found >> window);
            });
    }
    std::atomic<bool> done{false};
    std::atomic<int> answer{-1};
    std::string window;
};

bool HasZenity()
{
    return RunChildProcess("zenity", {"--version"}).outcome == ChildOutcome::Exited;
}
} // namespace

TEST(ZenitySmoke, AYesNoBoxAnsweredWithReturnWhileTheLoopKeepsTicking)
{
    if (!HasZenity())
        GTEST_SKIP() << "zenity is not installed (scripts/install-deps installs it)";
    testx::XvfbServer server;
    ASSERT_TRUE(server.IsRunning());

    std::atomic<int> ticks{0};
    const uint32_t timer = UiLoop().SetTimer(0, 10, [&](uint32_t, uint32_t) { ++ticks; });
    OpenBox box(MB_YESNO | MB_ICONQUESTION);
    ASSERT_TRUE(box.FindWindow());
    // The box is open and the loop's timers still run.
    const int before = ticks.load();
    EXPECT_TRUE(dialogtest::WaitFor([&] { return ticks.load() > before + 2; }));
    EXPECT_FALSE(box.done);
    EXPECT_TRUE(xinput::Xdotool({"windowfocus", "--sync", box.window, "key", "Return"}));
    ASSERT_TRUE(dialogtest::WaitFor([&] { return box.done.load(); }));
    EXPECT_EQ(box.answer, IDYES);
    UiLoop().KillTimer(timer);
}

TEST(ZenitySmoke, AnOkCancelBoxClosedByItsCloseButtonAnswersCancel)
{
    if (!HasZenity())
        GTEST_SKIP() << "zenity is not installed (scripts/install-deps installs it)";
    testx::XvfbServer server;
    ASSERT_TRUE(server.IsRunning());
    OpenBox box(MB_OKCANCEL);
    ASSERT_TRUE(box.FindWindow());
    // What a window manager sends when the user presses the window's close button.
    ASSERT_TRUE(testx::SendCloseRequest(std::stoul(box.window)));
    ASSERT_TRUE(dialogtest::WaitFor([&] { return box.done.load(); }));
    EXPECT_EQ(box.answer, IDCANCEL);
}
