// Test main of the in-place edit tests: an X server of our own for the cases that open
// windows (listing the tests starts none), and the picture tests' fonts.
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
            std::fprintf(stderr, "inplace_edit: could not start Xvfb\n");
            return 1;
        }
    }
    const int result = RUN_ALL_TESTS();
    server.reset();
    return result;
}
