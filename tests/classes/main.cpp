// The class properties in the editor's run mode (0), which builds symbols with their shapes.
// The run mode is set before anything builds a process-wide table.
#include "platform/app/RunMode.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SetRunMode(kRunModeEditor);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
