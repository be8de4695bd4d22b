// Test main of the front-panel edit control's window tests: an X server of our own (Xvfb),
// stopped at the end, and the picture tests' fonts. Listing the tests starts no server.
#include "platform/runloop/RunLoop.h"
#include "tests/support/TestPaths.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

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
            std::fprintf(stderr, "panel_edit_x: could not start Xvfb\n");
            return 1;
        }
    }
    const int result = RUN_ALL_TESTS();
    // The loop's windows stop reading from the server before it goes.
    kestrune::ShutdownUiLoop();
    server.reset();
    return result;
}
