// A JACK server of the test's own on the dummy backend, without real-time scheduling, under a
// name no other test uses. It runs synchronously (-S): on a loaded machine a client that has
// not finished its cycle delays the cycle instead of losing its data. It becomes the process's
// default server (JACK_DEFAULT_SERVER), so clients of the test and the children it starts connect
// to it without starting one. A header only.
#pragma once

#include "platform/process/ChildProcess.h"
#include "tests/support/SpawnedProcess.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

class JackServer
{
  public:
    explicit JackServer(const std::string& tag, int rate = 44100, int period = 256)
        : m_name("kestrune-" + tag + "-" + std::to_string(getpid()))
    {
        // Another server starting at the same moment can make a start fail; try again.
        for (int attempt = 0; attempt < 3 && !m_ready; ++attempt)
        {
            m_process = std::make_unique<SpawnedProcess>(std::vector<std::string>{
                "jackd", "-n", m_name, "-r", "-S", "-d", "dummy", "-r", std::to_string(rate), "-p",
                std::to_string(period), "-C", "2", "-P", "2"});
            if (!m_process->Started())
                return;
            kestrune::ChildProcessOptions options;
            options.timeout = std::chrono::seconds(15);
            const auto wait =
                kestrune::RunChildProcess("jack_wait", {"-w", "-s", m_name, "-t", "10"}, options);
            m_ready = wait.outcome == kestrune::ChildOutcome::Exited && wait.exitCode == 0;
        }
        if (m_ready)
            setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    }
    ~JackServer() { unsetenv("JACK_DEFAULT_SERVER"); }

    bool Ready() const { return m_ready; }
    const std::string& Name() const { return m_name; }
    int Pid() const { return m_process ? m_process->Pid() : -1; }

  private:
    std::string m_name;
    std::unique_ptr<SpawnedProcess> m_process;
    bool m_ready = false;
};
