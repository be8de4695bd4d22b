// The CString face of the child process: Windows-1252 in, UTF-8 to the program, and back.
#include "platform/process/RunProcessCaptureOutput.h"

#include <gtest/gtest.h>

TEST(RunProcessCaptureOutput, ConvertsArgumentsAndOutputAtTheEdge)
{
    kestrune::ChildProcessResult result;
    CString out = RunProcessCaptureOutput(
        "/bin/sh",
        {"-c", "printf '%s|' \"$1\" \"$(pwd)\"; printf '%s' \"$1\" | od -An -tx1 | tr -d ' \\n'",
         "sh", "caf\xE9"},
        "/", {}, &result);
    EXPECT_EQ(result.outcome, kestrune::ChildOutcome::Exited);
    // The program saw "café" as UTF-8 (c3 a9), and the output came back as Windows-1252.
    EXPECT_EQ(out, "caf\xE9|/|636166c3a9");
}
