// An X server of our own for the tests and benchmarks that need windows: Xvfb picks a free
// display number and reports it through a pipe once it accepts connections; DISPLAY is set to
// it. The server is stopped when the object goes.
#pragma once

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testx
{
class XvfbServer
{
  public:
    // size: the screen as "WIDTHxHEIGHTxDEPTH"; `options`: more of Xvfb's options (such as
    // "-extension", "MIT-SHM" for a server that shares no memory with its clients).
    explicit XvfbServer(const char* size = "800x600x24", std::vector<std::string> options = {})
    {
        m_running = Start(size, options);
    }
    ~XvfbServer()
    {
        if (m_pid > 0)
            Stop();
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    bool IsRunning() const { return m_running; }

  private:
    // A test once waited for minutes at its end under heavy load; a server that does not end
    // on SIGTERM must not hold the test, so after 5 s it is killed.
    void Stop()
    {
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 500; ++i)
        {
            if (waitpid(m_pid, nullptr, WNOHANG) != 0)
                return;
            usleep(10000);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }

    bool Start(const char* size, const std::vector<std::string>& options)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        // -noreset: the server would otherwise reset, refusing connections for a moment, each
        // time its last client leaves (between two tests).
        std::vector<const char*> argv = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                         size,   "-nolisten",  "tcp", "-noreset"};
        for (const std::string& option : options)
            argv.push_back(option.c_str());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Closing the reading end first: it may be descriptor 3 itself.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
        const int failed = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr,
                                        const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (failed)
        {
            m_pid = -1;
            close(fds[0]);
            return false;
        }
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return false;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

    pid_t m_pid = -1;
    bool m_running = false;
};
} // namespace testx
