// Skips for tests that cannot run under a sanitizer. ThreadSanitizer routes the four fault
// signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE) through its own deadly-signal handling, so tests
// that fault on purpose inside the crash guard run in the plain and ASan builds only. A
// library built with a sanitizer loads only into a program that carries the sanitizer's
// run-time, so tests that hand the plugin library to a program from outside (a host's
// scanner) run in the plain build only.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "fault signals under ThreadSanitizer"
#else
#define SKIP_UNDER_TSAN() (void)0
#endif

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_SANITIZER_BUILD 1
#define SKIP_UNDER_SANITIZERS(why) GTEST_SKIP() << why
#else
#define SKIP_UNDER_SANITIZERS(why) (void)0
#endif
