// The host-integration components in the VST plugin's run mode (2), in which the engine
// compiles the plugin's own streams and talks to its host callback. The run mode is set
// before anything builds a process-wide table; tests that need another run mode set it for
// their case and put 2 back.
#include "platform/app/RunMode.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SetRunMode(kRunModePlugin);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
