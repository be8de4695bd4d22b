// The tests of component bodies in the editor. The Ruby component shares the one interpreter of
// the process with every test (a test starts the host itself and waits until it is ready).
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

// The interpreter's garbage collector scans the native stack for references; ASan's fake
// stacks for use-after-return would hide them. Fault handling belongs to the crash guard, and
// the interpreter gives its threads alternate signal stacks of its own (ASan, unmapping what it
// takes for its own at a thread's end, would fail on them).
extern "C" const char* __asan_default_options()
{
    return "detect_stack_use_after_return=0:handle_segv=0:use_sigaltstack=0";
}

int main(int argc, char** argv)
{
    // New components read the user's default code (in the application-data folder) and the
    // settings: the tests get a private, empty home of their own.
    testenv::ScopedSettingsEnv home;
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
