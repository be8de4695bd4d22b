// Test main of the editor host tests: an X server of our own (Xvfb, which picks a free display
// number and reports it through a pipe once it accepts connections), stopped at the end, and
// the picture tests' fonts. Listing the tests starts no server. The process exits normally,
// within a bounded time.
#include "tests/support/TestPaths.h"
#include "tests/support/XvfbServer.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace
{
constexpr unsigned kExitSeconds = 20;
} // namespace

int main(int argc, char** argv)
{
    setenv("FONTCONFIG_FILE", (KESTRUNE_SOURCE_ROOT + "/tests/gdiplus/fonts.conf").c_str(), 1);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<testx::XvfbServer> server;
    if (!listing)
    {
        server = std::make_unique<testx::XvfbServer>();
        if (!server->IsRunning())
        {
            std::fprintf(stderr, "editor_host: could not start Xvfb\n");
            return 1;
        }
    }
    const int result = RUN_ALL_TESTS();
    server.reset();
    // The process ends through its exit handlers and the plugin copy's unload hook. Should one
    // of them wait for ever, the alarm ends the process with a signal: a failure, not a hang.
    alarm(kExitSeconds);
    return result;
}
