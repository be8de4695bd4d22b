// posix_spawn with one pipe for standard output and standard error, a poll loop bounded by a
// deadline, and a guard that kills and reaps the child on every way out. See ChildProcess.h.
#include "platform/process/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrune
{
namespace
{
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPumpInterval{100};

class Fd
{
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd)
    {
        Close();
        m_fd = fd;
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
};

// Owns a started child until it is reaped; kills its process group first when it has to.
class ChildGuard
{
  public:
    explicit ChildGuard(pid_t pid) : m_pid(pid) {}
    ~ChildGuard()
    {
        if (m_pid > 0)
        {
            Kill();
            int status = 0;
            Reap(status, true);
        }
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    // The group leader stays a zombie until it is reaped, so its group id cannot be reused
    // before then: killing the group is safe as long as the child is not yet reaped.
    void Kill()
    {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    }

    // Answers true once the child is reaped (or was reaped by someone else: a host that
    // ignores SIGCHLD or reaps every child itself; its status is then unknown, -1).
    bool Reap(int& status, bool block)
    {
        for (;;)
        {
            pid_t r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
            if (r == m_pid)
                break;
            if (r == 0)
                return false;
            if (errno == EINTR)
                continue;
            status = -1;
            break;
        }
        m_pid = -1;
        return true;
    }

  private:
    pid_t m_pid;
};

class SpawnSetup
{
  public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

void SleepMs(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR)
    {
    }
}

long MsUntil(Clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return std::max<long>(left, 0);
}
} // namespace

ChildProcessResult RunChildProcess(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const ChildProcessOptions& options)
{
    ChildProcessResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        result.error = errno;
        return result;
    }
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    // dup2 onto the same descriptor would keep close-on-exec set: keep the write end above 2.
    if (writeEnd.Get() <= 2)
        writeEnd.Reset(::fcntl(writeEnd.Get(), F_DUPFD_CLOEXEC, 3));

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.Get(), 1);
    if (options.captureStandardError)
        posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.Get(), 2);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors a host or library opened without close-on-exec stay ours.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingFolder.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const Clock::time_point deadline = options.timeout == kNoChildTimeout
                                           ? Clock::time_point::max()
                                           : Clock::now() + options.timeout;
    pid_t pid = -1;
    int err =
        ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (err != 0)
    {
        result.error = err;
        return result;
    }
    result.pid = pid;
    ChildGuard child(pid);
    writeEnd.Close(); // the child holds the only write end now: end of file means it closed it

    bool timedOut = false;
    char buffer[4096];
    for (;;)
    {
        long left = MsUntil(deadline);
        if (left == 0)
        {
            timedOut = true;
            break;
        }
        pollfd p{readEnd.Get(), POLLIN, 0};
        long wait = std::min<long>(left, options.pump ? kPumpInterval.count() : INT_MAX);
        int n = ::poll(&p, 1, int(wait));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
        {
            if (options.pump)
                options.pump();
            continue;
        }
        ssize_t got = n > 0 ? ::read(readEnd.Get(), buffer, sizeof buffer) : -1;
        if (got > 0)
        {
            result.output.append(buffer, size_t(got));
            if (options.pump)
                options.pump();
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        break; // end of file, or a pipe error: nothing more will come
    }
    readEnd.Close();

    // The output has ended; the child normally exits at once. Wait for it within the deadline.
    int status = 0;
    bool reaped = false;
    for (long nap = 1; !timedOut && !(reaped = child.Reap(status, false));
         nap = std::min(nap * 2, 50L))
    {
        long left = MsUntil(deadline);
        if (left == 0)
            timedOut = true;
        else
        {
            if (options.pump)
                options.pump();
            SleepMs(std::min(nap, left));
        }
    }
    if (!reaped)
    {
        child.Kill();
        child.Reap(status, true);
    }

    if (status != -1 && WIFEXITED(status))
    {
        result.outcome = ChildOutcome::Exited;
        result.exitCode = WEXITSTATUS(status);
    }
    else if (status != -1 && WIFSIGNALED(status))
    {
        result.outcome = ChildOutcome::Signalled;
        result.signal = WTERMSIG(status);
    }
    else
        result.outcome = ChildOutcome::Exited; // reaped by someone else: status unknown
    if (timedOut)
        result.outcome = ChildOutcome::TimedOut;
    return result;
}
} // namespace kestrune
