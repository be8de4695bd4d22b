// The plugin shell's tests run the whole process as a loaded plugin does: run mode 2 from the
// first instruction (the entry sets it, and the process-wide tables are built once), with a
// private home, since a plugin reads no settings.
#include "platform/app/RunMode.h"
#include "plugin/PluginEntry.h"
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SetRunMode(kRunModePlugin);
    testenv::ScopedSettingsEnv env;
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ShutdownPluginRuntime();
    return result;
}
