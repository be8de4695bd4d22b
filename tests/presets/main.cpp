// The preset items, the preset manager and the preset storages in the VST plugin's run mode
// (2), in which a float array's element count comes from the schematic alone. The run mode is
// set before anything builds a process-wide table.
#include "platform/app/RunMode.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SetRunMode(kRunModePlugin);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
