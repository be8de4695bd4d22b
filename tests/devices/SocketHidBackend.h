// A HID backend for tests: each listed device is a model process (tests/fixtures/devices/
// hid_models.py) on one end of a SOCK_SEQPACKET socket pair, started when the device is
// opened and killed when it is closed or lost. Reads behave as hidapi's over hidraw: input
// reports come without their id, and the backend puts the 0 back in front. A header only.
#pragma once

#include "platform/hid/HidBackend.h"
#include "tests/support/TestPaths.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace devicetest
{
class ModelDevice final : public kestrune::IHidDevice
{
  public:
    ModelDevice(int fd, pid_t pid) : m_fd(fd), m_pid(pid) {}
    ~ModelDevice() override
    {
        close(m_fd);
        Kill();
    }
    void Kill()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    bool Write(const uint8_t* report, size_t count) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_written.emplace_back(reinterpret_cast<const char*>(report), count);
        }
        ++writes;
        return send(m_fd, report, count, MSG_NOSIGNAL) == static_cast<ssize_t>(count);
    }
    int Read(uint8_t* report, size_t capacity, int timeoutMs) override
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return 0;
        const ssize_t n = recv(m_fd, report + 1, capacity - 1, 0);
        if (n <= 0)
            return -1;
        report[0] = 0;
        return static_cast<int>(n) + 1;
    }
    // The reports written so far (65-byte form).
    std::vector<std::string> Written()
    {
        std::lock_guard lock(m_mutex);
        return m_written;
    }
    std::atomic<int> writes{0};

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_written;
    int m_fd;
    pid_t m_pid;
};

class SocketHidBackend final : public kestrune::IHidBackend
{
  public:
    struct Entry
    {
        kestrune::HidDeviceInfo info;
        std::string model; // hid_models.py model
    };
    SocketHidBackend() { kestrune::SetHidBackend(this); }
    ~SocketHidBackend() override { kestrune::SetHidBackend(nullptr); }
    // `model` is the model's name, then its options, separated by "|".
    void Add(const std::string& path, const std::string& hardwareId, const std::string& model,
             const std::string& product = "Model", const std::string& manufacturer = "Tests")
    {
        std::lock_guard lock(m_mutex);
        entries.push_back({{path, hardwareId, product, manufacturer, "s1"}, model});
    }
    std::vector<kestrune::HidDeviceInfo> Enumerate() override
    {
        std::lock_guard lock(m_mutex);
        std::vector<kestrune::HidDeviceInfo> out;
        for (const Entry& e : entries)
            out.push_back(e.info);
        return out;
    }
    std::unique_ptr<kestrune::IHidDevice> Open(const std::string& path) override
    {
        std::string model;
        {
            std::lock_guard lock(m_mutex);
            for (const Entry& e : entries)
                if (e.info.path == path)
                    model = e.model;
        }
        if (model.empty())
            return nullptr;
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
            return nullptr;
        const std::string script = std::string(KESTRUNE_FIXTURES) + "/devices/hid_models.py";
        std::vector<std::string> words = {"python3", script};
        for (size_t at = 0; at <= model.size();)
        {
            size_t end = model.find('|', at);
            if (end == std::string::npos)
                end = model.size();
            words.push_back(model.substr(at, end - at));
            at = end + 1;
        }
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        // Only async-signal-safe calls after the fork.
        const pid_t pid = fork();
        if (pid == 0)
        {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(fds[1], 3); // dup2 clears close-on-exec on the copy
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(fds[1]);
        auto device = std::make_unique<ModelDevice>(fds[0], pid);
        last = device.get();
        return device;
    }
    std::mutex m_mutex;
    std::vector<Entry> entries;
    ModelDevice* last = nullptr; // the device opened last (owned by its link)
};
} // namespace devicetest
