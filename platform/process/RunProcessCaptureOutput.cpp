// The CString face of kestrune::RunChildProcess (platform/process/ChildProcess.h).
#include "platform/process/RunProcessCaptureOutput.h"

#include "platform/text/Win1252.h"

CString RunProcessCaptureOutput(const CString& program, const CStringArray& arguments,
                                const CString& workingFolder,
                                const std::function<void()>& pumpMessages,
                                kestrune::ChildProcessResult* result)
{
    std::vector<std::string> args;
    args.reserve(arguments.size());
    for (const CString& a : arguments)
        args.push_back(kestrune::Win1252ToUtf8(a.View()));
    kestrune::ChildProcessOptions options;
    options.workingFolder = kestrune::Win1252ToUtf8(workingFolder.View());
    options.pump = pumpMessages;
    kestrune::ChildProcessResult r =
        kestrune::RunChildProcess(kestrune::Win1252ToUtf8(program.View()), args, options);
    CString output(kestrune::Utf8ToWin1252(r.output));
    if (result)
        *result = std::move(r);
    return output;
}
