// A JACK server of a test's own on the dummy backend, without real-time scheduling and in
// synchronous mode (-S: on a busy machine a client that has not finished its cycle delays the
// cycle instead of losing its data). A header only.
//
// JACK's shared registry holds only a few servers and gives back the entry of a server that
// died only when a server of the same name registers again, so names are fixed per test
// program (NameFor) and servers end by SIGTERM, which takes their entry out. The server also
// gets SIGTERM when the test process dies, so a crashed test leaves none running.
#pragma once

#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

class JackServer
{
  public:
    // `role` plus a number fixed for the test program.
    static std::string NameFor(const std::string& role)
    {
        std::error_code error;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
        return "kestrune-" + role + "-" + std::to_string(std::hash<std::string>{}(self) % 1000000);
    }

    explicit JackServer(std::string name, int rate = 44100, int period = 256)
        : m_name(std::move(name)),
          m_log((std::filesystem::temp_directory_path() / (m_name + ".log")).string())
    {
        const std::string rateText = std::to_string(rate);
        const std::string periodText = std::to_string(period);
        m_pid = fork();
        if (m_pid == 0)
        {
            // Only async-signal-safe calls between the fork and the exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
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
        // A server that cannot start ends at once: it is not waited for.
        usleep(200000);
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1;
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
        std::ifstream log(m_log);
        const std::string text((std::istreambuf_iterator<char>(log)),
                               std::istreambuf_iterator<char>());
        return text.find("Too many servers already active") != std::string::npos;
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
    std::string m_name;
    std::string m_log;
    pid_t m_pid = -1;
    bool m_up = false;
    bool m_isDefault = false;
};
