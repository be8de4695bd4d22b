// The real zenity on an X server of our own: a Yes/No box opens, the UI loop keeps delivering
// its timers while it is open, and Return (its default button, Yes) closes it.
#include "platform/dialogs/ZenityDialogs.h"
#include "platform/runloop/RunLoop.h"
#include "tests/dialogs/FakeZenity.h"
#include "tests/editor_host/XInputSupport.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

using namespace kestrune;

TEST(ZenitySmoke, AYesNoBoxAnsweredWithReturnWhileTheLoopKeepsTicking)
{
    if (RunChildProcess("zenity", {"--version"}).outcome != ChildOutcome::Exited)
        GTEST_SKIP() << "zenity is not installed (scripts/install-deps installs it)";
    testx::XvfbServer server;
    ASSERT_TRUE(server.IsRunning());

    std::atomic<int> ticks{0};
    const uint32_t timer = UiLoop().SetTimer(0, 10, [&](uint32_t, uint32_t) { ++ticks; });
    bool done = false;
    int answer = -1;
    UiLoop().Post(
        [&]
        {
            MessageBoxRequest request;
            request.text = "Keep the take?";
            request.title = "Smoke";
            request.style = MB_YESNO | MB_ICONQUESTION;
            answer = ZenityDialogService().RunMessageBox(request);
            done = true;
        });

    std::string window;
    ASSERT_TRUE(dialogtest::WaitFor(
        [&]
        {
            std::istringstream found(
                RunChildProcess("xdotool", {"search", "--onlyvisible", "--class", "zenity"})
                    .output);
            return bool(found >> window);
        }));
    // The box is open and the loop's timers still run.
    const int before = ticks.load();
    EXPECT_TRUE(dialogtest::WaitFor([&] { return ticks.load() > before + 2; }));
    EXPECT_FALSE(done);
    EXPECT_TRUE(xinput::Xdotool({"windowfocus", "--sync", window, "key", "Return"}));
    ASSERT_TRUE(dialogtest::WaitFor([&] { return done; }));
    EXPECT_EQ(answer, IDYES);
    UiLoop().KillTimer(timer);
}
