// The tests of component bodies in the editor. The Ruby component shares the one interpreter of
// the process with every test (a test starts the host itself and waits until it is ready).
#include "tests/support/RubyAsanOptions.h"
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // New components read the user's default code (in the application-data folder) and the
    // settings: the tests get a private, empty home of their own.
    testenv::ScopedSettingsEnv home;
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
