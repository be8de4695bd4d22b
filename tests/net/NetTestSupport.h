// What the network tests share: a free port, device events drained by hand until a condition
// holds (every wait bounded by 10 s), and a fixture whose window-timer loop runs on a fake clock,
// so only those hand drains deliver. A header only.
#pragma once

#include "components/devices/SyncEventQueue.h"
#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace nettest
{
// A port of 127.0.0.1 nothing listens on right now.
inline int FreePort(int type)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// Drains device events until the condition holds; false after 10 s.
inline bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        GetSyncEventQueue().DispatchAll();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class NetTest : public ::testing::Test
{
  protected:
    void SetUp() override { SetWindowsTimerLoop(&loop); }
    void TearDown() override
    {
        ShutdownSyncEventQueue();
        SetWindowsTimerLoop(nullptr);
    }
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
};
} // namespace nettest
