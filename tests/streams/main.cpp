// The stream-code runner's tests run the process as the VST plugin (run mode 2): its engines
// compile the plugin path. The run mode is set before anything builds a process-wide table.
#include "platform/app/RunMode.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SetRunMode(kRunModePlugin);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
