// What the network tests share: a free port, device events drained by hand until a condition
// holds (every wait bounded by 10 s), a fixture whose window-timer loop runs on a fake clock,
// so only those hand drains deliver, and the client and server components with a source on
// each value input. A header only.
#pragma once

#include "components/devices/SyncEventQueue.h"
#include "components/net/CInstNetworkClient.h"
#include "components/net/CInstNetworkServer.h"
#include "engine/ComponentFactory.h"
#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/ComponentRig.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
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
using modeltest::Place;
using modeltest::Rig;
using modeltest::TestSource;
using modeltest::Wire;

inline int CountLines(const CString& log, const char* line)
{
    int n = 0;
    const std::string needle = std::string(line) + "\r\n";
    for (size_t at = log.Str().find(needle); at != std::string::npos;
         at = log.Str().find(needle, at + 1))
        ++n;
    return n;
}

struct ClientRig : Rig<CInstNetworkClient>
{
    ClientRig() : Rig(1116)
    {
        In(0).s = "127.0.0.1";
        In(9).b = true;
    }
    void Connect(int port, const char* protocol = "tcp")
    {
        In(1).i = port;
        In(3).s = protocol;
        Trigger(4);
    }
    void Send(const std::string& text, bool hex)
    {
        In(6).s = text;
        In(7).b = hex;
        Trigger(7);
        Trigger(8);
    }
};

struct ServerRig : Rig<CInstNetworkServer>
{
    explicit ServerRig(const char* protocol = "tcp", int port = FreePort(SOCK_STREAM)) : Rig(1115)
    {
        In(0).s = "127.0.0.1";
        In(1).i = port;
        In(2).s = protocol;
        In(8).b = true;
        this->port = port;
    }
    void Send(const std::string& text)
    {
        In(5).s = text;
        Trigger(7);
    }
    int port;
};

} // namespace nettest
