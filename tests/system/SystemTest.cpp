// System components: the shell-free runs (fake xdg-open and pkexec first on PATH record their
// argument vectors; shell characters reach a console program as plain text; children that
// keep their output open or write a megabyte leave no hang, zombie or descriptor; no
// descriptor of ours is inherited), the local time under a fixed time zone against Python's
// datetime, and the font list against fc-list.
#include "components/system/CInstShellExecute.h"
#include "components/system/CInstSystemInfo.h"
#include "components/system/ShellRun.h"
#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace modeltest;

namespace
{
using pythonoracle::Lines;

// The iterator holds a descriptor of its own, which is counted too. Each call has the same extra,
// so two counts can be compared, but a single one is not exact.
int CountOpenFds()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// With WNOHANG, waitpid gives 0 while children still run, a process id when it has just reaped
// one, and -1 with ECHILD only when there are none. Finding a zombie therefore also removes it, so
// a second call may answer differently.
bool HasZombieOrChild()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD;
}

// A script that records its arguments (one a line), then its working folder, in `log`.
void WriteRecorder(const std::string& path, const std::string& log)
{
    // The first redirection truncates the log and the second appends, so a log describes the last
    // run only and ends with the working folder. "$@" in quotes keeps an argument with spaces on
    // one line.
    utilstest::WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                   log + "'\npwd >> '" + log + "'\n");
    ::chmod(path.c_str(), 0755);
}

// Puts a folder in front of PATH for as long as the object lives, so the programs in it are found
// before the system's. It must outlive every run that looks up a fake program.
class PathPrefix
{
  public:
    explicit PathPrefix(const std::string& folder)
        : m_old(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", (folder + ":" + m_old).c_str(), 1);
    }
    ~PathPrefix() { ::setenv("PATH", m_old.c_str(), 1); }
    PathPrefix(const PathPrefix&) = delete;
    PathPrefix& operator=(const PathPrefix&) = delete;

  private:
    // A copy, because the pointer from getenv may no longer hold the old text after setenv.
    std::string m_old;
};

TEST(ShellRun, TheTokeniserBuildsTheArgumentVector)
{
    using V = std::vector<std::string>;
    // Runs of spaces count as one separator, and double quotes keep spaces inside an argument.
    EXPECT_EQ(shellrun::SplitCommandLine("a b  c"), (V{"a", "b", "c"}));
    EXPECT_EQ(shellrun::SplitCommandLine("\"a b\" c"), (V{"a b", "c"}));
    EXPECT_EQ(shellrun::SplitCommandLine("x;y $(id) | `z` > f"),
              (V{"x;y", "$(id)", "|", "`z`", ">", "f"}));
    // A backslash before a quote makes it an ordinary character, and an empty pair of quotes still
    // yields an argument, the empty one.
    EXPECT_EQ(shellrun::SplitCommandLine("say \\\"hi\\\" \"\""), (V{"say", "\"hi\"", ""}));
    EXPECT_TRUE(shellrun::SplitCommandLine("   ").empty());
    // Both kinds of slash separate folders; a bare program name has no folder.
    EXPECT_EQ(shellrun::FolderOfPath("/opt/tools/prog"), "/opt/tools");
    EXPECT_EQ(shellrun::FolderOfPath("C:\\Tools\\p.exe"), "C:\\Tools");
    EXPECT_EQ(shellrun::FolderOfPath("prog"), "");
}

TEST(ShellExecute, OpenRunasAndConsoleRunsReachTheirProgramsAsPlainText)
{
    utilstest::TempFolder tmp;
    WriteRecorder(tmp / "xdg-open", tmp / "open.log");
    WriteRecorder(tmp / "pkexec", tmp / "pkexec.log");
    WriteRecorder(tmp / "tool", tmp / "tool.log");
    PathPrefix path(tmp.Path().string());
    TestEngine t;
    // Input 0 takes the verb or program, input 1 its arguments, and input 2 starts the run; output
    // 0 fires after it.
    auto* shell =
        dynamic_cast<CInstShellExecute*>(CreateComponentById(286, &t.engine, t.root, 0, 0));
    ASSERT_NE(shell, nullptr);
    Place(t.root, shell);
    auto* first = Place(t.root, new TestSource(t.root, kString));
    auto* second = Place(t.root, new TestSource(t.root, kString));
    auto* sink = Place(t.root, new TestSink(t.root, kTrigger));
    Wire(t.root, first, 0, shell, 0);
    Wire(t.root, second, 0, shell, 1);
    Wire(t.root, shell, 0, sink, 0);

    first->s = "open";
    // For "open" the second text is a single document name, so it must arrive as one argument,
    // with its spaces and semicolon.
    second->s = "/docs/a b;rm -rf x";
    shell->L2R_TriggerId(1, 2);
    // With "runas" the program after the verb becomes pkexec's first argument and the second text
    // is split behind it. The two spaces check that the gap before the program is skipped.
    first->s = CString(("runas  " + (tmp / "tool")).c_str());
    second->s = "-x $(id) |";
    shell->L2R_TriggerId(2, 2);
    first->s = CString((tmp / "tool").c_str());
    second->s = "a;b $(id) | c \"d e\"";
    shell->L2R_TriggerId(3, 2); // waits for the console program
    // The arguments are split at spaces with quotes honoured, and nothing is expanded. The last
    // line shows that the program ran in its own folder.
    EXPECT_EQ(Lines(utilstest::ReadFile(tmp / "tool.log")),
              (std::vector<std::string>{"a;b", "$(id)", "|", "c", "d e", tmp.Path().string()}));
    // The open and runas runs may still be going, so their logs are read only after this returns.
    shellrun::WaitForDrains();
    EXPECT_EQ(sink->triggers, 3);
    EXPECT_EQ(Lines(utilstest::ReadFile(tmp / "open.log"))[0], "/docs/a b;rm -rf x");
    EXPECT_EQ(Lines(utilstest::ReadFile(tmp / "pkexec.log")),
              (std::vector<std::string>{tmp / "tool", "-x", "$(id)", "|", tmp.Path().string()}));
    shell->L2R_TriggerId(4, 0); // only input 2 acts
    EXPECT_EQ(sink->triggers, 3);
}

TEST(ShellExecute, ALongCommandLineIsNotCut)
{
    utilstest::TempFolder tmp;
    WriteRecorder(tmp / "tool", tmp / "tool.log");
    const std::string longArg(3000, 'x');
    // The 3000 characters must come back whole, and "tail" after them shows that nothing behind a
    // long argument is lost either. The third line of the log is the working folder.
    ASSERT_TRUE(shellrun::Run({tmp / "tool", longArg, "tail"}, std::string(), true));
    const auto lines = Lines(utilstest::ReadFile(tmp / "tool.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], longArg);
    EXPECT_EQ(lines[1], "tail");
}

TEST(ShellRun, ChildrenLeaveNoHangZombieOrDescriptor)
{
    utilstest::TempFolder tmp;
    // hold keeps its output open for a second, and flood writes 1 MiB, more than a pipe holds by
    // default on Linux, so it would block if nobody read it. fds reports whether descriptor 77
    // exists in the script's own process.
    utilstest::WriteFile(tmp / "hold", "#!/bin/sh\nsleep 1\n");
    utilstest::WriteFile(tmp / "flood", "#!/bin/sh\nhead -c 1048576 /dev/zero\n");
    utilstest::WriteFile(tmp / "fds",
                         "#!/bin/sh\nif [ -e /proc/self/fd/77 ]; then echo leaked; else echo "
                         "clean; fi > \"$1\"\n");
    for (const char* s : {"hold", "flood", "fds"})
        ::chmod((tmp / s).c_str(), 0755);
    // The checks at the end count every child and descriptor of this process, so the test has to
    // start with no children and a known number of descriptors.
    ASSERT_FALSE(HasZombieOrChild());
    const int fdsBefore = CountOpenFds();

    const auto start = std::chrono::steady_clock::now();
    // The wait is limited to 100 ms while the child sleeps for 1000 ms. Returning within 900 ms
    // proves that Run gave up waiting, and it still reports success.
    ASSERT_TRUE(shellrun::Run({tmp / "hold"}, std::string(), true, std::chrono::milliseconds(100)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    ASSERT_TRUE(shellrun::Run({tmp / "flood"}, std::string(), true));
    // The same flood without waiting: its output must be drained after Run has returned.
    ASSERT_TRUE(shellrun::Run({tmp / "flood"}, std::string(), false));

    // A descriptor of ours without close-on-exec stays ours.
    ASSERT_EQ(::dup2(0, 77), 77);
    // dup2 leaves close-on-exec off in the copy, so 77 would pass to a child started by a plain
    // fork and exec.
    ASSERT_TRUE(shellrun::Run({tmp / "fds", tmp / "fds.log"}, std::string(), true));
    ::close(77);
    EXPECT_EQ(Lines(utilstest::ReadFile(tmp / "fds.log")), (std::vector<std::string>{"clean"}));

    // A program that cannot be started is reported as false, and it must leave no child or
    // descriptor behind either.
    EXPECT_FALSE(shellrun::Run({tmp / "missing"}, std::string(), true));
    // Children that Run did not wait out may still be alive here, so the two counts below hold
    // only after this call.
    shellrun::WaitForDrains();
    EXPECT_FALSE(HasZombieOrChild());
    EXPECT_EQ(CountOpenFds(), fdsBefore);
}

// The 123456789 ns are 123 whole milliseconds, the value handed to the Python script below.
void FixedClock(int64_t& seconds, int32_t& nanoseconds)
{
    seconds = 1700000000;
    nanoseconds = 123456789;
}

TEST(SystemTime, LocalTimeUnderAFixedZoneMatchesPython)
{
    const char* old = std::getenv("TZ");
    // Copied before TZ is changed, as setenv may invalidate the pointer. Afterwards old serves
    // only to tell whether TZ was set at all.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    CInstSystemTime::SetClockSource(&FixedClock);
    TestEngine t;
    auto* time = dynamic_cast<CInstSystemTime*>(CreateComponentById(484, &t.engine, t.root, 0, 0));
    ASSERT_NE(time, nullptr);
    Place(t.root, time);
    auto* sink = Place(t.root, new TestSink(t.root, kInt));
    Wire(t.root, time, 7, sink, 0);
    // With Trigger Limit 1 the stamp is kept, and the same stamp again is ignored; otherwise the
    // renewed stamp is the one remembered.
    t.engine.GetEngineState()->m_triggerLimit = 1;
    time->L2R_TriggerId(9, 0);
    time->L2R_TriggerId(9, 0);
    EXPECT_EQ(sink->triggers, 1);
    t.engine.GetEngineState()->m_triggerLimit = 1000;
    time->L2R_TriggerId(10, 0);
    time->L2R_TriggerId(10, 0);
    // One trigger from the first pair, then both of the second pair: 1 + 2 = 3.
    EXPECT_EQ(sink->triggers, 3);
    std::istringstream expected(
        pythonoracle::Run("system/localtime.py", {"America/New_York", "1700000000", "123"}));
    // Output k is compared with the k-th number the script prints. If the script printed too few,
    // v would stay -1 and the comparison would show it.
    for (int k = 0; k < 8; ++k)
    {
        int v = -1;
        expected >> v;
        EXPECT_EQ(time->R2L_GetInt(0, k), v) << k;
    }
    // Saved and loaded, it answers the saved moment.
    const std::vector<uint8_t> record = SaveRecord(time);
    ASSERT_EQ(record.size(), 7u + 16u);
    // The fixed clock is removed before the second component is made, so the equal time below can
    // come only from the record.
    CInstSystemTime::SetClockSource(nullptr);
    auto* back = dynamic_cast<CInstSystemTime*>(CreateComponentById(484, &t.engine, t.root, 0, 0));
    Place(t.root, back);
    // LoadBinData reads just the component's own 16 bytes, so the 7 bytes in front of them are
    // skipped.
    CMemFile file(std::vector<uint8_t>(record.begin() + 7, record.end()));
    CArchive ar(&file, CArchive::load);
    back->LoadBinData(ar, kSchematicFileVersion);
    EXPECT_EQ(back->m_time, time->m_time);
    // A TZ that was not set is removed again instead of being left as an empty text, which would
    // be a different setting.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(SystemFonts, MatchTheFontconfigList)
{
    TestEngine t;
    auto* fonts =
        dynamic_cast<CInstSystemFonts*>(CreateComponentById(443, &t.engine, t.root, 0, 0));
    ASSERT_NE(fonts, nullptr);
    Place(t.root, fonts);
    kestrune::ChildProcessResult r = kestrune::RunChildProcess("fc-list", {":", "family"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // A multiset ignores the order but keeps the count: a family that fc-list prints three times
    // must be in the component's list three times.
    std::multiset<std::string> expected;
    for (const std::string& line : Lines(r.output))
        expected.insert(line.substr(0, line.find(',')));
    // fc-list separates a font's alternative family names by commas, and only the first is
    // expected: "A,B" counts as "A". A line without a comma is taken whole.
    std::multiset<std::string> got;
    for (const CString& name : fonts->m_fonts)
        got.insert(name.GetString());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(fonts->R2L_GetInt(0, 2), static_cast<int>(expected.size()));
    const CString joined = fonts->R2L_GetString(0, 1);
    // The joined text ends with a line break after the last name too; with no fonts installed
    // there is no last name to check.
    if (!expected.empty())
    {
        EXPECT_EQ(joined.Right(2), "\r\n");
    }
}
} // namespace
