// A JACK server of a test's own on the dummy backend, without real-time scheduling and in
// synchronous mode (-S: on a busy machine a client that has not finished its cycle delays the
// cycle instead of losing its data). A header only.
//
// JACK keeps one registry of servers and one of shared memory for the whole machine, and two
// servers whose clients open and close at the same time break each other's clients (an open
// fails its initialisation; a server stops answering). So one process at a time on the machine
// runs JACK servers: the first name a process asks for (NameFor) takes a lock that every run
// sees (under /dev/shm, beside JACK's own files, so also a run in a chroot that shares /dev),
// held by the process and inherited by its servers until both are gone. The names are then
// fixed ("kestrune-0", "kestrune-1" in the order of the roles asked for), which also gives
// back a registry entry that a dead server left, when the next server of that name registers.
// Servers end by SIGTERM, which takes their entry out; they also get SIGTERM when the test
// process dies, so a crashed test leaves none running.
#pragma once

#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

class JackServer
{
  public:
    // The name of this process's server of `role`, after the machine's JACK lock is taken:
    // waits while another process holds it; empty when it did not come free within ten minutes.
    static std::string NameFor(const std::string& role)
    {
        const std::lock_guard<std::mutex> lock(NamesMutex());
        auto& names = Names();
        if (auto it = names.find(role); it != names.end())
            return it->second;
        if (MachineLock() < 0)
            return {};
        const std::string name = "kestrune-" + std::to_string(names.size());
        names[role] = name;
        return name;
    }

    explicit JackServer(std::string name, int rate = 44100, int period = 256)
        : m_name(std::move(name)), m_log((PoolFolder() / (m_name + ".log")).string())
    {
        if (m_name.empty())
        {
            std::fprintf(stderr,
                         "the machine's JACK lock did not come free (another run holds it)\n");
            return;
        }
        int held = -1;
        {
            const std::lock_guard<std::mutex> lock(NamesMutex());
            held = MachineLockFd();
        }
        const std::string rateText = std::to_string(rate);
        const std::string periodText = std::to_string(period);
        m_pid = fork();
        if (m_pid == 0)
        {
            // Only async-signal-safe calls between the fork and the exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (held >= 0)
                fcntl(held, F_SETFD, 0);
            const int devNull = open("/dev/null", O_RDWR);
            const int log = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(log >= 0 ? log : devNull, 2);
            execlp("jackd", "jackd", "-n", m_name.c_str(), "-r", "-S", "-d", "dummy", "-r",
                   rateText.c_str(), "-p", periodText.c_str(), "-C", "2", "-P", "2",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // A server that cannot start ends at once: it is not waited for, and what it said is
        // shown.
        usleep(200000);
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        {
            m_pid = -1;
            std::fprintf(stderr, "jackd %s ended at once; it said:\n%s\n", m_name.c_str(),
                         Log().c_str());
        }
        if (m_pid > 0)
        {
            kestrune::ChildProcessOptions options;
            options.timeout = std::chrono::seconds(15);
            const auto wait =
                kestrune::RunChildProcess("jack_wait", {"-w", "-s", m_name, "-t", "10"}, options);
            m_up = wait.outcome == kestrune::ChildOutcome::Exited && wait.exitCode == 0;
        }
    }
    ~JackServer()
    {
        if (m_isDefault)
            unsetenv("JACK_DEFAULT_SERVER");
        Kill();
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool IsUp() const { return m_up; }
    const std::string& Name() const { return m_name; }
    pid_t Pid() const { return m_pid; }
    // Clients of this process and of the children it starts connect here without naming it.
    void MakeDefault()
    {
        setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
        m_isDefault = true;
    }
    // JACK's registry of servers was full (other servers, or entries of dead ones).
    bool RegistryWasFull() const
    {
        return Log().find("Too many servers already active") != std::string::npos;
    }
    // SIGTERM, and SIGKILL for a server that has not ended within 3 s.
    void Kill()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        for (int waited = 0; waited < 3000; waited += 10)
        {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            {
                m_pid = -1;
                return;
            }
            usleep(10000);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

  private:
    std::string Log() const
    {
        std::ifstream log(m_log);
        return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    }
    static std::map<std::string, std::string>& Names()
    {
        static std::map<std::string, std::string> names;
        return names;
    }
    static std::mutex& NamesMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static int& MachineLockFd()
    {
        static int fd = -1;
        return fd;
    }
    // The descriptor holding the machine's JACK lock, taken on the first call; -1 when it did
    // not come free within ten minutes. The caller holds the names' mutex.
    static int MachineLock()
    {
        int& fd = MachineLockFd();
        if (fd >= 0)
            return fd;
        std::error_code error;
        std::filesystem::create_directories(PoolFolder(), error);
        const std::string path = (PoolFolder() / "servers.lock").string();
        const int opened = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (opened < 0)
            return -1;
        for (int waited = 0; waited < 600000; waited += 50)
        {
            if (flock(opened, LOCK_EX | LOCK_NB) == 0)
                return fd = opened;
            usleep(50000);
        }
        close(opened);
        return -1;
    }
    // Per user, as JACK's names are, and where JACK keeps its registry and sockets: every run
    // that sees a server also sees its lock (a run in a chroot that shares /dev has its own
    // temporary folder but the same servers).
    static std::filesystem::path PoolFolder()
    {
        std::error_code error;
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base = std::filesystem::is_directory(shm, error)
                                               ? shm
                                               : std::filesystem::temp_directory_path();
        return base / ("kestrune-jack-names-" + std::to_string(getuid()));
    }

    std::string m_name;
    std::string m_log;
    pid_t m_pid = -1;
    bool m_up = false;
    bool m_isDefault = false;
};
