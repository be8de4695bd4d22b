// What the device tests share: the temporary folder, the two JACK servers of the driver list
// (started and killed by pid), and a schematic of the device components.
#pragma once

#include "engine/CSynth.h"
#include "platform/msgbox/MessageSink.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace devtest
{
inline std::filesystem::path Folder()
{
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrune-devices-" + std::to_string(getpid()));
    return dir;
}

struct ServerSpec
{
    std::string key;
    std::string description;
    std::string name;
    int rate;
};

// Server names are fixed per test program (its path): JACK's shared registry takes back the
// entry of a server that died only when a server of the same name registers again.
inline std::string ServerSuffix()
{
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return std::to_string(std::hash<std::string>{}(self) % 1000000);
}

inline const std::vector<ServerSpec>& Servers()
{
    static const std::vector<ServerSpec> servers = {
        {"kt44", "Dummy at 44100", "kt44-" + ServerSuffix(), 44100},
        {"kt48", "Dummy at 48000", "kt48-" + ServerSuffix(), 48000},
    };
    return servers;
}

// A JACK server of the dummy backend (no real time), up when the constructor returns.
class JackServer
{
  public:
    explicit JackServer(const ServerSpec& spec, int period = 256) : m_name(spec.name)
    {
        m_pid = fork();
        if (m_pid == 0)
        {
            const std::string rate = std::to_string(spec.rate);
            const std::string frames = std::to_string(period);
            const std::string log = (Folder() / (spec.name + ".log")).string();
            freopen("/dev/null", "w", stdout);
            freopen(log.c_str(), "w", stderr);
            // -S: the server waits for every client in each cycle, so a machine busy with
            // other work delays the cycle instead of dropping it.
            execlp("jackd", "jackd", "-n", spec.name.c_str(), "-r", "-S", "-d", "dummy", "-r",
                   rate.c_str(), "-p", frames.c_str(), "-C", "2", "-P", "2", nullptr);
            _exit(127);
        }
        // A server that cannot start ends at once: it is not waited for.
        usleep(200000);
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1;
        m_up = m_pid > 0 && Run("JACK_DEFAULT_SERVER=" + m_name + " timeout 10 jack_wait -w -t 10");
    }
    ~JackServer() { Kill(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool IsUp() const { return m_up; }
    // JACK's shared registry of servers was full (other servers, or entries of dead ones).
    bool RegistryWasFull() const
    {
        std::ifstream log(Folder() / (m_name + ".log"));
        const std::string text((std::istreambuf_iterator<char>(log)),
                               std::istreambuf_iterator<char>());
        return text.find("Too many servers already active") != std::string::npos;
    }
    const std::string& Name() const { return m_name; }
    // Ends the server by its pid. SIGTERM lets it take its entry out of JACK's shared server
    // registry (a killed server's entry stays, and the registry holds only a few); one that
    // does not end within 3 s is killed.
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
    static bool Run(const std::string& command)
    {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

  private:
    std::string m_name;
    pid_t m_pid = -1;
    bool m_up = false;
};

// Waits (up to `ms`) until the condition holds, pumping nothing: the UI loop runs on its own
// thread.
template <class Condition> bool WaitFor(Condition condition, int ms = 5000)
{
    for (int waited = 0; waited < ms; waited += 5)
    {
        if (condition())
            return true;
        usleep(5000);
    }
    return condition();
}
} // namespace devtest
