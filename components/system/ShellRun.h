// Running what a schematic names, without a shell: a command line is split into an argument
// vector by our own tokeniser (blanks separate, double quotes group, a backslash before a
// quote keeps the quote), so ";", "|", "$(...)" and the like reach the program as plain text.
// The child gets /dev/null as input, one pipe as output and error, the default signal
// dispositions, and no other descriptor of this process.
//
// A console run is waited for at most kConsoleWaitLimit (the thread that waits may be the
// engine's); past it, or at once when the caller does not wait, a drain thread reads the rest
// of the output and reaps the child, so a child that never closes its output, or writes a
// great deal, leaves no hang, zombie or descriptor behind.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace shellrun
{
inline constexpr std::chrono::milliseconds kConsoleWaitLimit{10000};

std::vector<std::string> SplitCommandLine(const std::string& line);
// The text before the last '/' or '\\'; empty without one.
std::string FolderOfPath(const std::string& path);

// Starts argv[0] (looked up on PATH) in `folder` (empty: ours). When `wait` is set, reads its
// output until it ends or `limit` passes; what is left goes to a drain thread. False when
// nothing could be started.
bool Run(const std::vector<std::string>& argv, const std::string& folder, bool wait,
         std::chrono::milliseconds limit = kConsoleWaitLimit);

// Blocks until every drain thread has finished (tests).
void WaitForDrains();
} // namespace shellrun
