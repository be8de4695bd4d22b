// Skips for tests that cannot run under a sanitizer. ThreadSanitizer routes the four fault
// signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE) through its own deadly-signal handling, so tests
// that fault on purpose inside the crash guard run in the plain and ASan builds only.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "fault signals under ThreadSanitizer"
#else
#define SKIP_UNDER_TSAN() (void)0
#endif
