// The settings as the exported plugin sees them: this process runs in run mode 2 from its first
// instruction, with a private home whose settings folder already holds a store, so that the
// tests can show that nothing reads, writes or creates anything there.
#include "platform/app/RunMode.h"
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SetRunMode(kRunModePlugin);
    testenv::ScopedSettingsEnv env;
    // A store that says otherwise than the defaults: a plugin must not read it.
    testenv::WriteFile(env.UserStoreFile(), "KESTRUNE-REGISTRY 1\n"
                                            "[Software\\Ostrevane\\Kestrune]\n"
                                            "Trigger Limit=binary:01000000\n"
                                            "Default Zoom=binary:0000000000003040\n"
                                            "END\n");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
