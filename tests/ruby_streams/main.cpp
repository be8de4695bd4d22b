// The stream hand-overs to and from Ruby run on compiled networks in the VST plugin's run mode
// (2), in which the engine compiles the plugin's own streams; the run mode is set before
// anything builds a process-wide table. Every test runs in a process of its own (one
// interpreter per process) and starts the Ruby host itself.
#include "platform/app/RunMode.h"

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
    SetRunMode(kRunModePlugin);
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
