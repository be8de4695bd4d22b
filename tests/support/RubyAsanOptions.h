// The AddressSanitizer options of a test program that runs the Ruby interpreter; included by
// its main only (one definition per program).
//
// The interpreter's garbage collector scans the native stack for references; ASan's fake
// stacks for use-after-return would hide them. Fault handling belongs to the crash guard, and
// the interpreter gives its threads alternate signal stacks of its own (ASan, unmapping what it
// takes for its own at a thread's end, would fail on them).
#pragma once

extern "C" const char* __asan_default_options()
{
    return "detect_stack_use_after_return=0:handle_segv=0:use_sigaltstack=0";
}
