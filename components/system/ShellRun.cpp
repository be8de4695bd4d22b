// Shell-free runs of named programs (see ShellRun.h).
#include "components/system/ShellRun.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts programs straight from an argument list and discards what they print. Run gives the child
// a pipe for its output and reads it either within a time limit or on a detached Drain thread. The
// end of the output, not the exit, ends the wait. g_drains counts the running Drain threads under
// g_drainMutex, and WaitForDrains blocks until it is 0.
extern char** environ;

namespace shellrun
{
namespace
{
std::mutex g_drainMutex;
std::condition_variable g_drainDone;
int g_drains = 0;

void ReadAll(int fd)
{
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

void Reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

// Reads the rest of the output (fd -1: none left), closes it and reaps the child, away from
// the caller.
void Drain(pid_t pid, int fd)
{
    {
        // Counted before the thread starts, so a WaitForDrains right after Run cannot miss it.
        std::lock_guard lock(g_drainMutex);
        ++g_drains;
    }
    std::thread(
        [pid, fd]
        {
            if (fd >= 0)
            {
                // Reading comes before reaping: a child blocked on a full pipe would never exit,
                // and the wait for it would not end.
                ReadAll(fd);
                ::close(fd);
            }
            Reap(pid);
            std::lock_guard lock(g_drainMutex);
            if (--g_drains == 0)
                g_drainDone.notify_all();
        })
        .detach();
}

// True when the output ended within the limit.
bool ReadUntil(int fd, std::chrono::milliseconds limit)
{
    // A fixed deadline keeps steady output from stretching the limit: with 500 ms, data arriving
    // after 200 ms leaves 300 ms for the next poll.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0 ? false : true;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 comes only once every copy of the write end is closed, including those held
        // by the child's own children.
        if (n <= 0)
            return true;
    }
}
} // namespace

std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> out;
    std::string current;
    // Kept apart from the text so that a pair of quotes with nothing between them still yields an
    // empty argument.
    bool inToken = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        // An escaped quote is plain text inside and outside quotes; any other backslash is kept,
        // so C:\dir survives.
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"')
        {
            current += '"';
            inToken = true;
            ++i;
        }
        else if (c == '"')
        {
            // Quotes only switch blank handling and don't end a token: "a b"c becomes the single
            // argument a bc.
            quoted = !quoted;
            inToken = true;
        }
        else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
        {
            if (inToken)
                out.push_back(current);
            current.clear();
            inToken = false;
        }
        else
        {
            current += c;
            inToken = true;
        }
    }
    if (inToken)
        out.push_back(current);
    return out;
}

std::string FolderOfPath(const std::string& path)
{
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

// True means the program was started; its exit status is not reported, and running past the limit
// still gives true.
bool Run(const std::vector<std::string>& argv, const std::string& folder, bool wait,
         std::chrono::milliseconds limit)
{
    if (argv.empty() || argv[0].empty())
        return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    int writeEnd = fds[1];
    // dup2 onto the same descriptor would keep close-on-exec set: keep the write end above 2.
    if (writeEnd <= 2)
    {
        writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
        ::close(fds[1]);
        if (writeEnd < 0)
        {
            ::close(fds[0]);
            return false;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 2);
    // Nothing of ours beyond the three standard descriptors reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The folder change happens in the child before the program is executed, so a relative program
    // path containing a slash is resolved from there.
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals would otherwise carry over into the child.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    // The pointers borrow the strings of argv, which stay alive through the spawn.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int err = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    // After this our write end must be closed as well; while it stayed open, the reader would
    // never see the output end.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(writeEnd);
    if (err != 0)
    {
        ::close(fds[0]);
        return false;
    }
    if (wait && ReadUntil(fds[0], limit))
    {
        ::close(fds[0]);
        // A child may close its output and go on running: it is reaped in the background.
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == 0)
            Drain(pid, -1);
        return true;
    }
    // Reached without a wait or after the limit: the child is not killed, and the read end now
    // belongs to Drain.
    Drain(pid, fds[0]);
    return true;
}

void WaitForDrains()
{
    std::unique_lock lock(g_drainMutex);
    // There is no time limit: a child that keeps running holds the caller here.
    g_drainDone.wait(lock, [] { return g_drains == 0; });
}
} // namespace shellrun
