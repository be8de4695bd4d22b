// Test main of the script-request tests: an X server of our own (Xvfb) for the editor window
// whose 10 ms tick delivers the requests, the desktop cursor kept out of the way (the display
// count is what the tests read), and the tests' fonts. Listing the tests starts no server.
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
        server = std::make_unique<testx::XvfbServer>("1280x1024x24");
        if (!server->IsRunning())
        {
            std::fprintf(stderr, "ruby_requests: could not start Xvfb\n");
            return 1;
        }
    }
    const int result = RUN_ALL_TESTS();
    server.reset();
    return result;
}
