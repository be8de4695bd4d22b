// The stream hand-overs to and from Ruby run on compiled networks in the VST plugin's run mode
// (2), in which the engine compiles the plugin's own streams; the run mode is set before
// anything builds a process-wide table. Every test runs in a process of its own (one
// interpreter per process) and starts the Ruby host itself.
#include "platform/app/RunMode.h"
#include "tests/support/RubyAsanOptions.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SetRunMode(kRunModePlugin);
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
