// The main of the test programs whose cases open windows: the picture tests' fonts, an X server
// of our own (Xvfb) for the whole run, which listing the tests does not start, and at the end
// the UI loop stopped before the server goes, so no window of ours reads from a server that is
// gone. `exitAlarmSeconds` (when not 0) bounds the process's exit: should an exit handler wait
// for ever, the alarm ends the process with a signal, a failure rather than a hang.
#pragma once

#include "platform/runloop/RunLoop.h"
#include "tests/support/TestPaths.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace testx
{
struct XvfbTestMainOptions
{
    const char* name;                  // the program's name in its messages
    const char* screen = "800x600x24"; // Xvfb's screen
    unsigned exitAlarmSeconds = 0;
};

inline int RunTestsUnderXvfb(int argc, char** argv, const XvfbTestMainOptions& options)
{
    setenv("FONTCONFIG_FILE", (KESTRUNE_SOURCE_ROOT + "/tests/gdiplus/fonts.conf").c_str(), 1);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<XvfbServer> server;
    if (!listing)
    {
        server = std::make_unique<XvfbServer>(options.screen);
        if (!server->IsRunning())
        {
            std::fprintf(stderr, "%s: could not start Xvfb\n", options.name);
            return 1;
        }
    }
    const int result = RUN_ALL_TESTS();
    kestrune::ShutdownUiLoop();
    server.reset();
    if (options.exitAlarmSeconds)
        alarm(options.exitAlarmSeconds);
    return result;
}
} // namespace testx
