// Child processes whose standard output and standard error are captured on one pipe (or whose
// standard output alone is, when the caller asks). The program gets exactly the argument
// vector it is handed (no shell, no quoting, no command line to overflow), standard input from
// /dev/null, no other descriptor of ours, the default signal dispositions, and a process
// group of its own. The wait is bounded unless the caller waits for a person (a dialog): when
// the deadline passes, the whole group is killed,
// the child is reaped and the caller is told. No zombie is left behind in any case, also not
// when the pump callback throws.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestrune
{
// How long a child may run, counted from its start, unless the caller says otherwise. The
// longest child the system runs is the executable packer on an exported application, which
// takes seconds; two minutes leaves room for slow disks without letting a hung child block
// its caller for good.
inline constexpr std::chrono::milliseconds kDefaultChildTimeout{120000};
// A child that waits for the user (a dialog) may run as long as the user takes.
inline constexpr std::chrono::milliseconds kNoChildTimeout = std::chrono::milliseconds::max();

struct ChildProcessOptions
{
    std::string workingFolder; // UTF-8; empty: the caller's own
    std::chrono::milliseconds timeout = kDefaultChildTimeout;
    // False: only standard output is captured and standard error goes to /dev/null, for
    // children whose answer is their output and whose diagnostics are no part of it.
    bool captureStandardError = true;
    // Called after every chunk of output and at least every 100 ms while waiting, so that the
    // caller can keep its user interface going. May be empty.
    std::function<void()> pump;
};

enum class ChildOutcome
{
    FailedToStart, // `error` holds the errno of the failure
    Exited,        // `exitCode` holds the exit status
    Signalled,     // `signal` holds the signal that ended it
    // The deadline passed before the child ended and closed its output: its process group was
    // killed. `exitCode` or `signal` still tell how the child itself ended (SIGKILL, or its own
    // exit when only a process it started kept the pipe open).
    TimedOut,
};

struct ChildProcessResult
{
    ChildOutcome outcome = ChildOutcome::FailedToStart;
    int exitCode = -1;
    int signal = 0;
    int error = 0;
    int pid = -1;       // the child's process id once it started (already reaped)
    std::string output; // standard output (and standard error) as the child wrote them
};

// Runs `program` (a path, or a name looked up on PATH) with `arguments` (UTF-8) and collects
// its output until it closes the pipe and exits, or until the timeout.
ChildProcessResult RunChildProcess(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const ChildProcessOptions& options = {});
} // namespace kestrune
