// Child processes: arguments arrive verbatim without a shell, both output streams land on the
// pipe, the working folder is honoured, the wait is bounded and no child is left unreaped.
#include "platform/process/ChildProcess.h"

#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrune;
using namespace std::chrono_literals;
using utilstest::TempFolder;
namespace fs = std::filesystem;

namespace
{
// True when this test process has no child left, reaped or not: no zombie.
bool NoChildLeft()
{
    int status;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

ChildProcessResult Sh(const std::string& script, ChildProcessOptions options = {})
{
    return RunChildProcess("/bin/sh", {"-c", script}, options);
}

} // namespace

TEST(ChildProcess, ArgumentsArriveVerbatimWithoutAShell)
{
    TempFolder t;
    const std::string marker = (t.Path() / "pwned").string();
    const std::vector<std::string> args{"[%s]",
                                        "a b",
                                        "; rm -rf " + t.Path().string(),
                                        "$(touch " + marker + ")",
                                        "`touch " + marker + "`",
                                        "'\"\\",
                                        "",
                                        "*"};
    ChildProcessResult r = RunChildProcess("/usr/bin/printf", args);
    ASSERT_EQ(r.outcome, ChildOutcome::Exited);
    EXPECT_EQ(r.exitCode, 0);
    std::string expected;
    for (size_t i = 1; i < args.size(); ++i)
        expected += "[" + args[i] + "]";
    EXPECT_EQ(r.output, expected);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(t.Path()));
    EXPECT_TRUE(NoChildLeft());
}

TEST(ChildProcess, CapturesStandardOutputAndErrorAndTheExitStatus)
{
    ChildProcessResult r = Sh("echo out; echo err >&2; exit 3");
    EXPECT_EQ(r.outcome, ChildOutcome::Exited);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "out\nerr\n");

    ChildProcessResult killed = Sh("echo bye; kill -TERM $$");
    EXPECT_EQ(killed.outcome, ChildOutcome::Signalled);
    EXPECT_EQ(killed.signal, SIGTERM);
    EXPECT_EQ(killed.output, "bye\n");
    EXPECT_TRUE(NoChildLeft());
}

TEST(ChildProcess, ReadsMoreThanThePipeHoldsAndGivesNoInput)
{
    ChildProcessResult r = Sh("head -c 300000 /dev/zero | tr '\\0' x; cat; echo done");
    EXPECT_EQ(r.outcome, ChildOutcome::Exited);
    EXPECT_EQ(r.output, std::string(300000, 'x') + "done\n");
}

TEST(ChildProcess, HonoursTheWorkingFolder)
{
    TempFolder t;
    ChildProcessOptions options;
    options.workingFolder = t.Path().string();
    ChildProcessResult r = RunChildProcess("/bin/pwd", {}, options);
    EXPECT_EQ(r.outcome, ChildOutcome::Exited);
    EXPECT_EQ(r.output, t.Path().string() + "\n");

    options.workingFolder = (t.Path() / "missing").string();
    EXPECT_EQ(RunChildProcess("/bin/pwd", {}, options).outcome, ChildOutcome::FailedToStart);
}

TEST(ChildProcess, KillsAndReapsAChildThatNeverEnds)
{
    ChildProcessOptions options;
    options.timeout = 300ms;
    ChildProcessResult r = Sh("echo started; exec sleep 1000", options);
    EXPECT_EQ(r.outcome, ChildOutcome::TimedOut);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.output, "started\n");
    EXPECT_TRUE(NoChildLeft());

    // The child exits at once, but a grandchild keeps the pipe open: the deadline still holds.
    ChildProcessResult held = Sh("sleep 1000 & echo forked", options);
    EXPECT_EQ(held.outcome, ChildOutcome::TimedOut);
    EXPECT_EQ(held.exitCode, 0);
    EXPECT_EQ(held.output, "forked\n");
    EXPECT_TRUE(NoChildLeft());

    // The child closes its output but goes on running.
    ChildProcessResult quiet = Sh("exec >/dev/null 2>&1; sleep 1000", options);
    EXPECT_EQ(quiet.outcome, ChildOutcome::TimedOut);
    EXPECT_TRUE(NoChildLeft());
}

TEST(ChildProcess, ReportsAProgramThatCannotStart)
{
    ChildProcessResult r = RunChildProcess("/nonexistent/program", {"x"});
    EXPECT_EQ(r.outcome, ChildOutcome::FailedToStart);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_TRUE(NoChildLeft());
}

TEST(ChildProcess, PumpsBetweenReadsAndReapsWhenThePumpThrows)
{
    int pumps = 0;
    ChildProcessOptions options;
    options.pump = [&] { ++pumps; };
    ChildProcessResult r = Sh("echo a; sleep 0.2; echo b", options);
    EXPECT_EQ(r.output, "a\nb\n");
    EXPECT_GE(pumps, 2); // at least once after each of the two chunks

    options.pump = [] { throw std::runtime_error("window closed"); };
    EXPECT_THROW(Sh("echo a; exec sleep 1000", options), std::runtime_error);
    EXPECT_TRUE(NoChildLeft());
}

TEST(ChildProcess, StandardOutputAloneWhenAskedAndNoDescriptorOfOursInherited)
{
    // A descriptor opened without close-on-exec, as a host or library might leave one.
    const int ours = ::dup2(::open("/dev/null", O_RDONLY), 57);
    ASSERT_EQ(ours, 57);
    ChildProcessOptions options;
    options.captureStandardError = false;
    options.timeout = kNoChildTimeout; // waits as long as the child takes
    ChildProcessResult r =
        Sh("echo answer; echo noise >&2; [ -e /proc/$$/fd/57 ] && echo inherited; exit 3", options);
    ::close(ours);
    ASSERT_EQ(r.outcome, ChildOutcome::Exited);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "answer\n");
    // Both streams together, as before.
    r = Sh("echo answer; echo noise >&2");
    EXPECT_EQ(r.output, "answer\nnoise\n");
    EXPECT_TRUE(NoChildLeft());
}
