// Runs an external program (the executable packer of the application export) and hands back
// what it wrote. The program receives each argument exactly as given: there is no command
// line to build, so no quoting to get wrong and no buffer to overflow. The wait is bounded by
// kestrune::kDefaultChildTimeout; the caller learns through `result` whether the child exited,
// failed to start or was killed at the deadline.
#pragma once

#include "platform/mfc/CStringArray.h"
#include "platform/process/ChildProcess.h"

// Paths and arguments are Windows-1252 and go to the system as UTF-8; the output comes back
// from UTF-8 to Windows-1252. `pumpMessages`, when set, runs between reads so the calling
// window stays responsive. `workingFolder` empty: the caller's current folder.
CString RunProcessCaptureOutput(const CString& program, const CStringArray& arguments,
                                const CString& workingFolder,
                                const std::function<void()>& pumpMessages = {},
                                kestrune::ChildProcessResult* result = nullptr);
