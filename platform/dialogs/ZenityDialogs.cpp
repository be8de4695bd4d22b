// zenity as the system's dialogs. Each dialog is one child process run from an argument vector
// (never a shell), with standard input from /dev/null, no descriptor of ours, and no time
// limit: the user decides when it ends. A worker thread waits for the child while the UI loop
// keeps delivering its timers in a nested loop, so our windows go on painting behind the
// dialog.
#include "platform/dialogs/ZenityDialogs.h"

#include "platform/msgbox/Log.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Win1252.h"
#include "resources/StringResources.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kestrune
{
namespace
{
// String ids of the button labels.
constexpr unsigned kLabelOk = 36700;
constexpr unsigned kLabelCancel = 36701;
constexpr unsigned kLabelYes = 36702;
constexpr unsigned kLabelNo = 36703;
constexpr unsigned kLabelAbort = 36704;
constexpr unsigned kLabelRetry = 36705;
constexpr unsigned kLabelIgnore = 36706;
constexpr unsigned kLabelTryAgain = 36707;
constexpr unsigned kLabelContinue = 36708;

// The buttons of one message-box type: zenity's OK and Cancel buttons and at most one extra
// button, with the answers they give. Closing the box counts as the Cancel button.
struct ButtonSet
{
    unsigned ok;
    int okAnswer;
    unsigned cancel; // 0: a box with one button, whose closing answers okAnswer too
    int cancelAnswer;
    unsigned extra; // 0: none
    int extraAnswer;
};

ButtonSet ButtonsOf(uint32_t style)
{
    switch (style & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return {kLabelOk, IDOK, kLabelCancel, IDCANCEL, 0, 0};
    case MB_ABORTRETRYIGNORE:
        return {kLabelAbort, IDABORT, kLabelIgnore, IDIGNORE, kLabelRetry, IDRETRY};
    case MB_YESNOCANCEL:
        return {kLabelYes, IDYES, kLabelCancel, IDCANCEL, kLabelNo, IDNO};
    case MB_YESNO:
        return {kLabelYes, IDYES, kLabelNo, IDNO, 0, 0};
    case MB_RETRYCANCEL:
        return {kLabelRetry, IDRETRY, kLabelCancel, IDCANCEL, 0, 0};
    case MB_CANCELTRYCONTINUE:
        return {kLabelTryAgain, IDTRYAGAIN, kLabelCancel, IDCANCEL, kLabelContinue, IDCONTINUE};
    default:
        return {kLabelOk, IDOK, 0, IDOK, 0, 0};
    }
}

// Windows-1252 text as UTF-8 for one argument; the C string of an argument ends at a NUL.
std::string Utf8(const CString& text)
{
    std::string bytes(text.GetString(), std::strlen(text.GetString()));
    return Win1252ToUtf8(bytes);
}

std::string Option(const char* name, const CString& value)
{
    return std::string("--") + name + "=" + Utf8(value);
}

std::string Label(unsigned id)
{
    return Utf8(LoadResourceString(id));
}

void AddOwner(std::vector<std::string>& args, unsigned long owner)
{
    if (owner)
        args.push_back("--attach=" + std::to_string(owner));
}

const char* IconName(uint32_t style)
{
    switch (style & MB_ICONMASK)
    {
    case MB_ICONERROR:
        return "dialog-error";
    case MB_ICONQUESTION:
        return "dialog-question";
    case MB_ICONWARNING:
        return "dialog-warning";
    case MB_ICONINFORMATION:
        return "dialog-information";
    default:
        return nullptr;
    }
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Runs zenity with `args` until the user closes it; -1 when it could not run to its end.
int RunZenity(const std::vector<std::string>& args, std::string* output)
{
    output->clear();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
    {
        LogWarning("no dialog can be shown: there is no X display (DISPLAY is not set)");
        return -1;
    }
    struct Abandoned
    {
    };
    std::atomic<bool> finished{false};
    std::atomic<bool> abandon{false};
    ChildProcessResult result;
    std::thread worker(
        [&]
        {
            ChildProcessOptions options;
            options.captureStandardError = false; // GTK's warnings are no part of the answer
            options.timeout = kNoChildTimeout;
            options.pump = [&]
            {
                if (abandon.load())
                    throw Abandoned{}; // the child's group is killed and reaped
            };
            try
            {
                result = RunChildProcess("zenity", args, options);
            }
            catch (const Abandoned&)
            {
                result = ChildProcessResult{};
            }
            finished = true;
        });
    RunLoop& loop = UiLoop();
    if (loop.IsLoopThread())
        loop.RunNestedUntil([&] { return finished.load(); });
    // The loop stopped (unload) with the dialog open, or the caller is not on the loop.
    if (!finished.load() && loop.IsLoopThread())
        abandon = true;
    worker.join();
    if (abandon.load())
        return -1;
    if (result.outcome == ChildOutcome::FailedToStart)
    {
        LogWarning(CString("no dialog can be shown: zenity could not be started (") +
                   std::strerror(result.error) + ")");
        return -1;
    }
    if (result.outcome != ChildOutcome::Exited)
        return -1;
    *output = std::move(result.output);
    return result.exitCode;
}
} // namespace

namespace zenity
{
std::vector<std::string> MessageBoxArguments(const MessageBoxRequest& request)
{
    const ButtonSet buttons = ButtonsOf(request.style);
    const char* icon = IconName(request.style);
    std::vector<std::string> args;
    if (!buttons.cancel)
    {
        // One button: the information, warning and error boxes bring their own icons.
        const uint32_t kind = request.style & MB_ICONMASK;
        args.push_back(kind == MB_ICONERROR     ? "--error"
                       : kind == MB_ICONWARNING ? "--warning"
                                                : "--info");
        if (kind == MB_ICONQUESTION)
            args.push_back(std::string("--icon-name=") + icon);
    }
    else
    {
        args.push_back("--question");
        if (icon)
            args.push_back(std::string("--icon-name=") + icon);
        args.push_back("--cancel-label=" + Label(buttons.cancel));
        if (buttons.extra)
            args.push_back("--extra-button=" + Label(buttons.extra));
        // The second button is zenity's Cancel where there is no extra button.
        if ((request.style & MB_DEFMASK) == MB_DEFBUTTON2 && !buttons.extra)
            args.push_back("--default-cancel");
    }
    args.push_back("--ok-label=" + Label(buttons.ok));
    args.push_back(Option("title", request.title));
    args.push_back(Option("text", request.text));
    args.push_back("--no-markup");
    AddOwner(args, request.owner);
    return args;
}

int MessageBoxAnswer(uint32_t style, int exitCode, const std::string& output)
{
    const ButtonSet buttons = ButtonsOf(style);
    if (exitCode == 0)
        return buttons.okAnswer;
    if (exitCode != 1)
        return 0; // zenity failed (or timed out, which we never ask for)
    if (buttons.extra && Trimmed(output) == Label(buttons.extra))
        return buttons.extraAnswer;
    return buttons.cancelAnswer;
}

std::vector<std::string> FileFilterArguments(const CString& filter)
{
    std::vector<std::string> args;
    const std::string text = filter.GetString();
    size_t at = 0;
    auto next = [&]
    {
        const size_t bar = text.find('|', at);
        std::string token =
            text.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        at = bar == std::string::npos ? text.size() : bar + 1;
        return token;
    };
    while (at < text.size())
    {
        const std::string description = next();
        const std::string patterns = next();
        std::string list;
        size_t p = 0;
        while (p <= patterns.size())
        {
            size_t semi = patterns.find(';', p);
            if (semi == std::string::npos)
                semi = patterns.size();
            std::string one = patterns.substr(p, semi - p);
            const size_t first = one.find_first_not_of(" \t");
            const size_t last = one.find_last_not_of(" \t");
            one = first == std::string::npos ? "" : one.substr(first, last - first + 1);
            if (!one.empty() && one.find_first_of(" \t") == std::string::npos)
                list += (list.empty() ? "" : " ") + one;
            p = semi + 1;
        }
        if (list.empty())
            continue;
        // zenity takes the text before its first "|" as the name.
        std::string name = description;
        for (char& c : name)
            if (c == '|')
                c = '/';
        args.push_back("--file-filter=" + Utf8(CString(name.c_str())) + " | " +
                       Utf8(CString(list.c_str())));
    }
    return args;
}

std::vector<std::string> FileDialogArguments(const FileDialogRequest& request)
{
    std::vector<std::string> args{"--file-selection", Option("title", request.title)};
    if (!request.open)
    {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    CString start = request.startFolder;
    if (!start.IsEmpty() && start[start.GetLength() - 1] != '/')
        start += "/";
    if (!start.IsEmpty() || !request.fileName.IsEmpty())
        args.push_back(Option("filename", start + request.fileName));
    for (std::string& f : FileFilterArguments(request.filter))
        args.push_back(std::move(f));
    AddOwner(args, request.owner);
    return args;
}

std::vector<std::string> FolderDialogArguments(const FolderDialogRequest& request)
{
    std::vector<std::string> args{"--file-selection", "--directory",
                                  Option("title", request.title)};
    if (!request.startFolder.IsEmpty())
    {
        CString start = request.startFolder;
        if (start[start.GetLength() - 1] != '/')
            start += "/";
        args.push_back(Option("filename", start));
    }
    AddOwner(args, request.owner);
    return args;
}

std::vector<std::string> ColourDialogArguments(const ColourDialogRequest& request)
{
    const uint32_t c = request.initial;
    std::vector<std::string> args{"--color-selection", "--color=rgb(" + std::to_string(c & 0xFF) +
                                                           "," + std::to_string(c >> 8 & 0xFF) +
                                                           "," + std::to_string(c >> 16 & 0xFF) +
                                                           ")"};
    AddOwner(args, request.owner);
    return args;
}

bool ReadChosenPath(const std::string& output, CString* path)
{
    std::string line = output;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (line.empty() || line.find('\n') != std::string::npos ||
        line.find('\0') != std::string::npos)
        return false;
    bool exact = false;
    std::string bytes = Utf8ToWin1252(line, &exact);
    if (!exact)
    {
        LogWarning(CString("the chosen name cannot be used (it holds characters outside "
                           "Windows-1252): ") +
                   CString(bytes.c_str()));
        return false;
    }
    *path = CString(bytes.c_str());
    return true;
}

bool ParseColour(const std::string& output, uint32_t* colorRef)
{
    const std::string text = Trimmed(output);
    unsigned r = 0, g = 0, b = 0;
    double a = 0;
    char end = 0;
    bool ok = false;
    if (std::sscanf(text.c_str(), "rgb(%u,%u,%u%c", &r, &g, &b, &end) == 4 && end == ')')
        ok = true;
    else if (std::sscanf(text.c_str(), "rgba(%u,%u,%u,%lf%c", &r, &g, &b, &a, &end) == 5 &&
             end == ')')
        ok = true;
    else if (text.size() == 7 && text[0] == '#' &&
             text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos)
    {
        const unsigned long v = std::strtoul(text.c_str() + 1, nullptr, 16);
        r = v >> 16 & 0xFF;
        g = v >> 8 & 0xFF;
        b = v & 0xFF;
        ok = true;
    }
    if (!ok || r > 255 || g > 255 || b > 255)
        return false;
    *colorRef = r | g << 8 | b << 16;
    return true;
}
} // namespace zenity

int ZenityDialogService::RunMessageBox(const MessageBoxRequest& request)
{
    std::string output;
    const int exitCode = RunZenity(zenity::MessageBoxArguments(request), &output);
    return zenity::MessageBoxAnswer(request.style, exitCode, output);
}

bool ZenityDialogService::RunFileDialog(const FileDialogRequest& request, CString* path)
{
    std::string output;
    if (RunZenity(zenity::FileDialogArguments(request), &output) != 0)
        return false;
    CString chosen;
    if (!zenity::ReadChosenPath(output, &chosen))
        return false;
    // A name typed without an extension gets the default one, as the Windows dialog adds it.
    const int slash = chosen.ReverseFind('/');
    const CString name = chosen.Mid(slash + 1);
    if (!request.open && !request.defaultExtension.IsEmpty() && name.Find('.') < 0)
        chosen += "." + request.defaultExtension;
    *path = chosen;
    return true;
}

bool ZenityDialogService::RunFolderDialog(const FolderDialogRequest& request, CString* path)
{
    std::string output;
    return RunZenity(zenity::FolderDialogArguments(request), &output) == 0 &&
           zenity::ReadChosenPath(output, path);
}

bool ZenityDialogService::RunColourDialog(const ColourDialogRequest& request, uint32_t* colorRef)
{
    std::string output;
    return RunZenity(zenity::ColourDialogArguments(request), &output) == 0 &&
           zenity::ParseColour(output, colorRef);
}
} // namespace kestrune
