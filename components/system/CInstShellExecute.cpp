// Opening and running named things (see CInstShellExecute.h).
#include "components/system/CInstShellExecute.h"

#include "components/system/ShellRun.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "resources/StringResources.h"

#include <cctype>

namespace
{
constexpr const char kOpener[] = "xdg-open";
constexpr const char kElevator[] = "pkexec";

std::string PullString(CInst* c, int index, uint32_t stamp)
{
    CInstInput* in = c->GetInput(index);
    // The copy into std::string is made while the temporary CString still exists; keeping the bare
    // GetString pointer would leave it dangling.
    return in ? std::string(in->R2L_GetString(stamp).GetString()) : std::string();
}
} // namespace

CString CInstShellExecute::GetName()
{
    return LoadResourceString(25343);
}
CString CInstShellExecute::GetHelp()
{
    return LoadResourceString(25342);
}

void CInstShellExecute::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 2)
        return;
    const std::string first = PullString(this, 0, NewStamp());
    const std::string second = PullString(this, 1, NewStamp());
    // The whole text must equal "open", case included; "open x" falls through to RunWithPipe as a
    // program with an argument.
    if (first == "open")
        shellrun::Run({kOpener, second}, std::string(), false);
    else if (first.compare(0, 5, "runas") == 0)
    {
        // Skips "runas" and the white space after it: in "runas  /bin/x" start moves from 5 to 7,
        // leaving "/bin/x".
        size_t start = 5;
        while (start < first.size() && std::isspace(static_cast<unsigned char>(first[start])))
            ++start;
        const std::string program = first.substr(start);
        // With no program named nothing is started, yet output 0 still fires.
        if (program.empty())
            return FireDone();
        // The program stays one argument even with spaces in its path; only the second text is
        // split.
        std::vector<std::string> argv{kElevator, program};
        for (std::string& a : shellrun::SplitCommandLine(second))
            argv.push_back(std::move(a));
        shellrun::Run(argv, shellrun::FolderOfPath(program), false);
    }
    else
        RunWithPipe(first, second);
    FireDone();
}

// Whether or not anything could be started: a failed start is not an error a schematic sees.
void CInstShellExecute::FireDone()
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NewStamp());
}

void CInstShellExecute::RunWithPipe(const std::string& program, const std::string& arguments)
{
    // Unlike the runas case, the program text is split too: "ls -l" and "/tmp" become three
    // arguments.
    const std::vector<std::string> argv = shellrun::SplitCommandLine(program + " " + arguments);
    CInstInput* noWait = GetInput(3);
    // A missing input 3 reads as false, so the default is to wait, which delays output 0 until Run
    // returns.
    const bool wait = !(noWait && noWait->R2L_GetBoolean(NewStamp()));
    shellrun::Run(argv, shellrun::FolderOfPath(program), wait);
}

CString CInstWebURL::GetName()
{
    return LoadResourceString(25726);
}
CString CInstWebURL::GetHelp()
{
    return LoadResourceString(25725);
}

void CInstWebURL::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 1)
        return;
    const std::string text = PullString(this, 0, stamp);
    // The text is passed as a single argument, so spaces in it do not split it.
    if (!text.empty())
        shellrun::Run({kOpener, text}, std::string(), false);
}
