// The catalogue tests run as the VST plugin does (run mode 2): rows without shapes or layout.
// The run mode is set before anything builds a process-wide table.
#include "platform/app/RunMode.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SetRunMode(kRunModePlugin);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
