// A network of its own for a test process: a new network namespace (as root, else inside a
// new user namespace) with only the loopback interface, brought up. Tests that would resolve
// a name or make interfaces run there, so nothing reaches the machine's network or its
// resolver. Call Enter() first in main, while the process has one thread; where the system
// refuses namespaces, the process stays on the machine's loopback and Isolated() is false
// (tests that need the namespace skip). A header only.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace privatenet
{
inline bool& Isolated()
{
    static bool isolated = false;
    return isolated;
}

inline bool WriteSmallFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

inline bool Enter()
{
    if (::unshare(CLONE_NEWNET) != 0)
    {
        const unsigned uid = ::getuid(), gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        WriteSmallFile("/proc/self/setgroups", "deny");
        if (!WriteSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0)
        ::close(fd);
    Isolated() = up;
    return up;
}
} // namespace privatenet

#include <sys/wait.h>

#include <functional>

namespace privatenet
{
// Runs `work` in a forked child that enters a network namespace of its own (the child has one
// thread, so a user namespace may be made too) and answers what it returned; "(no namespace)"
// when the system refuses one, "(failed)" when the child did not finish.
inline std::string RunInOwnNetwork(const std::function<std::string()>& work)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return "(failed)";
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(pipe[0]);
        const std::string answer = Enter() ? work() : std::string("(no namespace)");
        [[maybe_unused]] ssize_t n = ::write(pipe[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string answer;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipe[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, static_cast<size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : std::string("(failed)");
}
} // namespace privatenet
