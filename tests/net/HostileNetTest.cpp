// The network server and client against peers made to hurt: one that never reads, one that
// floods while the UI thread is busy, a burst of connects, long runs of sequential connects,
// forged UDP sources asking for the status, and clients that stay silent. The peers are threads
// of this program on 127.0.0.1 in the tests' own network namespace (tests/net/main.cpp); the
// components live on a real-time UI loop, whose 10 ms timer drains their device events as the
// program's does, and every look at them goes through that loop. How long the loop took to
// answer a probe posted every 5 ms is printed as a result (the slowest answer), not asserted;
// what is asserted is that it answered while a peer stalled, and that no peer's bytes or
// connections were lost on the way.
#include "components/devices/SyncEventQueue.h"
#include "components/net/CInstNetworkClient.h"
#include "components/net/CInstNetworkServer.h"
#include "components/net/CSocketComm.h"
#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/SanitizerSkips.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace nettest;
using namespace std::chrono_literals;

namespace
{
using Clock = std::chrono::steady_clock;

// Waits (polling every millisecond) until the condition holds; false after 20 s.
bool Eventually(const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + 20s;
    while (!done())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A TCP connection to 127.0.0.1:port from `source` (127.0.0.x), blocking; -1 when refused. A
// receive buffer size makes a peer whose window fills at once.
int ConnectLoopback(int port, int receiveBuffer = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// What the next read of a connection gives within 20 s: its bytes, "(eof)" when the other
// side closed (or reset) it, "(nothing)" when nothing came.
std::string NextChunk(int fd)
{
    pollfd in = {fd, POLLIN, 0};
    if (poll(&in, 1, 20000) <= 0)
        return "(nothing)";
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    return n > 0 ? std::string(chunk, static_cast<size_t>(n)) : std::string("(eof)");
}

// Reads and drops everything until the other side closes; true when it did within 20 s.
bool ClosedByPeer(int fd)
{
    const auto deadline = Clock::now() + 20s;
    std::vector<char> chunk(1 << 16);
    while (Clock::now() < deadline)
    {
        pollfd in = {fd, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0)
            continue;
        if (recv(fd, chunk.data(), chunk.size(), 0) <= 0)
            return true;
    }
    return false;
}

// Posts a probe to the UI loop every 5 ms from a thread of its own and records how long each
// waited to run.
class UiProbe
{
  public:
    explicit UiProbe(kestrune::RunLoop& loop) : m_loop(loop), m_thread([this] { Run(); }) {}
    ~UiProbe() { Finish(); }
    // Stops posting and waits (up to 20 s) for the probes posted to be answered; false when
    // one never was. Prints the slowest answer.
    bool Finish()
    {
        if (!m_thread.joinable())
            return m_state->answered == m_posted;
        m_stop = true;
        m_thread.join();
        const bool all = Eventually([&] { return m_state->answered == m_posted; });
        std::cout << "[ UI loop  ] " << m_state->answered << " of " << m_posted
                  << " probes answered, the slowest after " << m_state->slowestUs / 1000.0
                  << " ms\n";
        ::testing::Test::RecordProperty("ui_slowest_answer_us", m_state->slowestUs.load());
        return all;
    }

  private:
    struct State
    {
        std::atomic<int> answered{0};
        std::atomic<int64_t> slowestUs{0};
    };
    void Run()
    {
        while (!m_stop)
        {
            ++m_posted;
            m_loop.Post(
                [state = m_state, posted = Clock::now()]
                {
                    const int64_t us =
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted)
                            .count();
                    int64_t seen = state->slowestUs;
                    while (us > seen && !state->slowestUs.compare_exchange_weak(seen, us))
                    {
                    }
                    ++state->answered;
                });
            std::this_thread::sleep_for(5ms);
        }
    }
    kestrune::RunLoop& m_loop;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::atomic<bool> m_stop{false};
    int m_posted = 0; // written by the thread, read after the join
    std::thread m_thread;
};

// The peak resident size from now on (kB): the peak is reset where the kernel allows it.
class PeakRss
{
  public:
    PeakRss()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        m_startKb = Field("VmRSS:");
    }
    // Prints the growth as a result too.
    long GrowthKb() const
    {
        const long kb = Field("VmHWM:") - m_startKb;
        std::cout << "[ RSS      ] the peak grew by " << kb / 1024.0 << " MiB\n";
        ::testing::Test::RecordProperty("rss_peak_growth_kb", std::to_string(kb));
        return kb;
    }

  private:
    static long Field(const std::string& name)
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(name, 0) == 0)
                return std::stol(line.substr(name.size()));
        return 0;
    }
    long m_startKb;
};

// Counts the bytes of the texts that reach its input.
class ByteCount : public modeltest::TestSink
{
  public:
    explicit ByteCount(CInstCustom* parent) : TestSink(parent, modeltest::kString) {}
    void L2R_TriggerId(uint32_t, int) override { bytes += PullString().GetLength(); }
    int64_t bytes = 0;
};

// Whether every established TCP socket of the port (local or remote, as asked) has its
// keepalive timer running, as /proc/net/tcp shows it (timer kind 2); and how many there are.
int KeepaliveSockets(int port, bool local, int* total)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int alive = 0;
    *total = 0;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer;
        fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer;
        const std::string& address = local ? localAddress : remoteAddress;
        if (state != "01" || std::stoi(address.substr(address.find(':') + 1), nullptr, 16) != port)
            continue;
        ++*total;
        alive += timer.rfind("02:", 0) == 0 ? 1 : 0;
    }
    return alive;
}

class HostileNet : public ::testing::Test
{
  protected:
    void SetUp() override { SetWindowsTimerLoop(&ui); }
    void TearDown() override
    {
        ShutdownSyncEventQueue();
        SetWindowsTimerLoop(nullptr);
        ui.Stop();
    }

    // Runs f on the UI loop and answers its result; a loop that does not answer within 60 s
    // is frozen, and the program stops there with that message.
    template <class F> auto Ui(F f) -> decltype(f())
    {
        using R = decltype(f());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        auto answer = task->get_future();
        ui.Post([task] { (*task)(); });
        if (answer.wait_for(60s) != std::future_status::ready)
        {
            std::cerr << "the UI loop did not answer: it is frozen\n";
            std::abort();
        }
        return answer.get();
    }
    bool UiEventually(const std::function<bool()>& done)
    {
        return Eventually([&] { return Ui(done); });
    }

    // A component rig made, used and destroyed on the UI loop.
    template <class R> struct OnUi
    {
        template <class... A> explicit OnUi(HostileNet& f, A... args) : fixture(f)
        {
            fixture.Ui([&] { rig = std::make_unique<R>(args...); });
        }
        ~OnUi()
        {
            fixture.Ui([&] { rig.reset(); });
        }
        R* operator->() { return rig.get(); }
        HostileNet& fixture;
        std::unique_ptr<R> rig;
    };

    int Lines(OnUi<ServerRig>& s, const char* line)
    {
        return Ui([&] { return CountLines(s->c->m_log, line); });
    }

    kestrune::RunLoop ui{kestrune::RunLoop::kRealTime};
};

const std::string kBigText(CInstNetworkBase::kMaxSendBytes, 'k');
} // namespace

TEST_F(HostileNet, AClientThatNeverReadsIsShutWhileTheOthersAndTheUiGoOn)
{
    PeakRss rss;
    OnUi<ServerRig> s(*this);
    Ui([&] { s->Trigger(3); });
    ASSERT_TRUE(Ui([&] { return s->c->m_running; }));
    const int reader = ConnectLoopback(s->port);
    const int deaf = ConnectLoopback(s->port, 4096);
    ASSERT_GE(reader, 0);
    ASSERT_GE(deaf, 0);
    std::atomic<int64_t> readBytes{0};
    std::thread readerThread(
        [&]
        {
            std::vector<char> chunk(1 << 16);
            for (ssize_t n; (n = recv(reader, chunk.data(), chunk.size(), 0)) > 0;)
                readBytes += n;
        });
    ASSERT_TRUE(UiEventually(
        [&] { return CountLines(s->c->m_log, "Client connection established") == 2; }));

    UiProbe probe(ui);
    Ui([&] { s->In(5).s = kBigText.c_str(); });
    int sends = 0;
    while (sends < 80 && Lines(s, "Client stopped reading - connection closed") == 0)
    {
        Ui([&] { s->Trigger(7); }); // answers: the send waited for nobody
        ++sends;
        // The client that reads keeps up and gets every byte.
        ASSERT_TRUE(Eventually(
            [&] { return readBytes == int64_t{sends} * static_cast<int64_t>(kBigText.size()); }))
            << readBytes << " of " << sends << " texts";
    }
    EXPECT_TRUE(probe.Finish());
    ASSERT_TRUE(
        UiEventually([&] { return CountLines(s->c->m_log, "Client connection terminated") == 1; }))
        << "after " << sends << " sends";
    EXPECT_EQ(Lines(s, "Client stopped reading - connection closed"), 1);
    EXPECT_TRUE(ClosedByPeer(deaf));
    Ui([&] { s->Trigger(7); }); // the one left still gets it
    EXPECT_TRUE(Eventually(
        [&] { return readBytes == int64_t{sends + 1} * static_cast<int64_t>(kBigText.size()); }));
    Ui([&] { s->Trigger(4); });
    readerThread.join();
    close(reader);
    close(deaf);
#ifndef KESTRUNE_SANITIZER_BUILD
    // The queues are bounded: 2 MiB of queued sends, the pending events, the log's MiB.
    EXPECT_LT(rss.GrowthKb(), 64 * 1024);
#endif
}

// A stop while a client is behind on reading returns at once; what was queued for it still
// goes out (for a while), so a client that reads again gets every byte and then the end.
TEST_F(HostileNet, AStopWhileAClientLagsReturnsAndTheQueuedBytesStillGoOut)
{
    OnUi<ServerRig> s(*this);
    Ui([&] { s->Trigger(3); });
    const int slow = ConnectLoopback(s->port, 4096);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(UiEventually([&] { return s->c->m_listener == 1; }));
    Ui([&] { s->In(5).s = kBigText.c_str(); });
    int sends = 0;
    while (sends < 80 && Ui([&] { return s->c->m_sockets[0].GetQueuedBytes(); }) == 0)
    {
        Ui([&] { s->Trigger(7); });
        ++sends;
    }
    ASSERT_GT(Ui([&] { return s->c->m_sockets[0].GetQueuedBytes(); }), 0u);
    Ui([&] { s->Trigger(4); }); // answers: the stop waited for nobody
    EXPECT_FALSE(Ui([&] { return s->c->m_running; }));
    int64_t got = 0;
    std::vector<char> chunk(1 << 16);
    for (ssize_t n; (n = recv(slow, chunk.data(), chunk.size(), 0)) > 0;)
        got += n;
    const auto halted = static_cast<int64_t>(CInstNetworkBase::kNotRunningTag.size());
    EXPECT_EQ(got, int64_t{sends} * static_cast<int64_t>(kBigText.size()) + halted);
    close(slow);
}

TEST_F(HostileNet, TheClientAgainstAServerThatNeverReadsIsShutAndCanStillDisconnect)
{
    const int port = FreePort(SOCK_STREAM);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int small = 4096;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    OnUi<ClientRig> c(*this);
    Ui([&] { c->Connect(port); });
    const int accepted = accept(listener, nullptr, nullptr); // and never read
    ASSERT_GE(accepted, 0);
    ASSERT_TRUE(UiEventually([&] { return c->c->m_connected; }));
    int total = 0;
    EXPECT_EQ(KeepaliveSockets(port, false, &total), 1) << "the client's connection";
    EXPECT_EQ(total, 1);

    UiProbe probe(ui);
    Ui([&] { c->In(6).s = kBigText.c_str(); });
    int sends = 0;
    while (sends < 80 && Ui([&] { return c->c->m_connected; }))
    {
        Ui([&] { c->Trigger(8); });
        ++sends;
    }
    EXPECT_TRUE(probe.Finish());
    ASSERT_TRUE(UiEventually([&] { return !c->c->m_connected; })) << sends << " sends";
    const std::string log = Ui([&] { return c->c->m_log.Str(); });
    EXPECT_NE(log.find("Server stopped reading - connection closed\r\n"
                       "Connection with server terminated\r\n"
                       "Socket closed\r\n"),
              std::string::npos)
        << log.substr(log.size() - std::min<size_t>(log.size(), 300));
    Ui([&] { c->Trigger(5); }); // a disconnect runs (there is nothing left to close)
    EXPECT_TRUE(ClosedByPeer(accepted));
    close(accepted);
    close(listener);
}

TEST_F(HostileNet, AFloodWhileTheUiIsBusyIsHeldBackByTheSocketAndArrivesWhole)
{
    PeakRss rss;
    OnUi<ServerRig> s(*this);
    ByteCount* counter = nullptr;
    Ui(
        [&]
        {
            counter = Place(s->t.root, new ByteCount(s->t.root));
            Wire(s->t.root, s->c, 2, counter, 0);
            s->In(8).b = false; // a log of 256 KiB lines says nothing here
            s->Trigger(3);
        });
    const int flood = ConnectLoopback(s->port);
    ASSERT_GE(flood, 0);
    ASSERT_TRUE(UiEventually([&] { return s->c->m_listener == 1; }));
    fcntl(flood, F_SETFL, O_NONBLOCK);
    std::atomic<bool> stop{false}, uiBusy{false};
    std::atomic<int64_t> sent{0};
    std::atomic<int> heldWhileBusy{0};
    std::thread flooder(
        [&]
        {
            const std::vector<char> chunk(1 << 16, 'f');
            while (!stop)
            {
                const ssize_t n = send(flood, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n > 0)
                    sent += n;
                else
                {
                    heldWhileBusy += uiBusy ? 1 : 0;
                    pollfd out = {flood, POLLOUT, 0};
                    poll(&out, 1, 5);
                }
            }
        });
    SyncInstHandle* const handle = Ui([&] { return s->c->m_handle; });
    // The UI thread is busy for a second (a long computation, a modal dialog): nothing drains.
    std::promise<void> busyStarted;
    ui.Post(
        [&]
        {
            uiBusy = true;
            busyStarted.set_value();
            std::this_thread::sleep_for(1s);
            uiBusy = false;
        });
    busyStarted.get_future().wait();
    int64_t mostPending = 0;
    while (uiBusy)
    {
        mostPending = std::max(mostPending, handle->GetPendingBytes());
        std::this_thread::sleep_for(1ms);
    }
    stop = true;
    flooder.join();
    close(flood);
    // The socket stopped reading at the bound (it may have read one block past it), and the
    // kernel's flow control held the peer back.
    EXPECT_GT(mostPending, 0);
    EXPECT_LE(mostPending, CSyncInstSocket::kMaxPendingBytes + CSocketComm::kReadBlockBytes);
    EXPECT_GT(heldWhileBusy, 0) << "the flooding peer was never held back";
    // Every byte sent arrives once the UI drains again.
    ASSERT_TRUE(UiEventually([&] { return counter->bytes == sent; }))
        << Ui([&] { return counter->bytes; }) << " of " << sent;
#ifndef KESTRUNE_SANITIZER_BUILD
    EXPECT_LT(rss.GrowthKb(), 64 * 1024);
#endif
}

TEST_F(HostileNet, ABurstOfTenConnectsIsServedWhole)
{
    OnUi<ServerRig> s(*this);
    Ui([&] { s->Trigger(3); });
    UiProbe probe(ui);
    std::vector<int> fds(10, -1);
    {
        std::atomic<int> ready{0};
        std::vector<std::thread> peers;
        for (int i = 0; i < 10; ++i)
            peers.emplace_back(
                [&, i]
                {
                    ++ready;
                    while (ready < 10)
                        std::this_thread::yield();
                    fds[static_cast<size_t>(i)] = ConnectLoopback(s->port);
                });
        for (std::thread& t : peers)
            t.join();
    }
    for (int fd : fds)
        ASSERT_GE(fd, 0) << "a connect was refused";
    ASSERT_TRUE(UiEventually(
        [&] { return CountLines(s->c->m_log, "Client connection established") == 10; }));
    EXPECT_EQ(Lines(s, "Exceeded max number of sockets (10)"), 1);
    Ui([&] { s->Send("z"); });
    for (int fd : fds)
        EXPECT_EQ(NextChunk(fd), "z"); // served, not reset
    // Asked before the test's own closes, which the server logs as they come.
    EXPECT_EQ(Lines(s, "Client connection terminated"), 0);
    for (int fd : fds)
        close(fd);
    EXPECT_TRUE(probe.Finish());
}

TEST_F(HostileNet, TenSilentClientsHoldTheirSlotsAndTheNextWaitsInsteadOfBeingRefused)
{
    OnUi<ServerRig> s(*this);
    Ui([&] { s->Trigger(3); });
    UiProbe probe(ui);
    std::vector<int> silent;
    for (int i = 0; i < 10; ++i)
    {
        silent.push_back(ConnectLoopback(s->port));
        ASSERT_GE(silent.back(), 0);
    }
    ASSERT_TRUE(UiEventually([&] { return s->c->m_listener == -1; }));
    // The kernel probes every connection the server carries.
    int total = 0;
    EXPECT_EQ(KeepaliveSockets(s->port, true, &total), 10);
    EXPECT_EQ(total, 10);
    const int next = ConnectLoopback(s->port); // waits in the backlog, not refused
    ASSERT_GE(next, 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Lines(s, "Client connection established"), 10);
    close(silent[4]); // one leaves: the waiting one gets its slot
    ASSERT_TRUE(UiEventually(
        [&] { return CountLines(s->c->m_log, "Client connection established") == 11; }));
    EXPECT_EQ(Ui([&] { return s->c->m_listener; }), -1);
    Ui([&] { s->Send("hi"); });
    EXPECT_EQ(NextChunk(next), "hi");
    EXPECT_EQ(NextChunk(silent[0]), "hi");
    EXPECT_TRUE(probe.Finish());
    for (int fd : silent)
        close(fd);
    close(next);
}

// Each of 256 sources (127.0.0.x) asks for the status: each gets one answer and is remembered
// by nobody. Once all have sent data, one that asks ten times gets ten answers, and the others
// nothing until the server sends to all.
TEST_F(HostileNet, AUdpStatusQueryIsAnsweredToItsSenderAlone)
{
    OnUi<ServerRig> s(*this, "udp", FreePort(SOCK_DGRAM));
    Ui([&] { s->Trigger(3); });
    ASSERT_TRUE(Ui([&] { return s->c->m_running; }));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(s->port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> sources;
    for (int i = 0; i < 256; ++i)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7F000001 + static_cast<uint32_t>(i % 254));
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        sources.push_back(fd);
    }
    auto sendFrom = [&](int fd, std::string_view text) {
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&server),
               sizeof server);
    };
    auto peers = [&] { return Ui([&] { return s->c->m_sockets[0].GetPeerCount(); }); };
    const std::string running(CInstNetworkBase::kRunningTag);

    UiProbe probe(ui);
    for (int fd : sources)
        sendFrom(fd, CInstNetworkBase::kStatusQueryTag);
    for (int fd : sources)
        ASSERT_EQ(NextChunk(fd), running);
    EXPECT_EQ(peers(), 0u);
    for (int fd : sources)
        sendFrom(fd, "d");
    ASSERT_TRUE(Eventually([&] { return peers() == 256; }));
    for (int i = 0; i < 10; ++i)
        sendFrom(sources[7], CInstNetworkBase::kStatusQueryTag);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(NextChunk(sources[7]), running);
    Ui([&] { s->Send("end"); });
    for (int fd : sources)
        EXPECT_EQ(NextChunk(fd), "end"); // and nothing before it
    EXPECT_TRUE(probe.Finish());
    EXPECT_TRUE(Ui([&] { return s->c->m_received == "d"; })); // queries are not data
    for (int fd : sources)
        close(fd);
}

TEST_F(HostileNet, ALoggedUdpFloodKeepsTheLogBounded)
{
    OnUi<ServerRig> s(*this, "udp", FreePort(SOCK_DGRAM));
    ByteCount* counter = nullptr;
    Ui(
        [&]
        {
            counter = Place(s->t.root, new ByteCount(s->t.root));
            Wire(s->t.root, s->c, 2, counter, 0);
            s->Trigger(3);
        });
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(s->port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string datagram(1000, 'u');
    // Twice the log's bound arrives, in paced batches (a datagram dropped is sent again).
    ASSERT_TRUE(Eventually(
        [&]
        {
            for (int i = 0; i < 100; ++i)
                sendto(fd, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<sockaddr*>(&server), sizeof server);
            std::this_thread::sleep_for(1ms);
            return Ui([&] { return counter->bytes; }) > 2 * CInstNetworkBase::kMaxLogBytes;
        }));
    // A last datagram that surely arrives: sent until it did.
    ASSERT_TRUE(Eventually(
        [&]
        {
            sendto(fd, "last", 4, 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
            return Ui([&] { return s->c->m_received == "last"; });
        }));
    const std::string log = Ui([&] { return s->c->m_log.Str(); });
    EXPECT_LE(log.size(), static_cast<size_t>(CInstNetworkBase::kMaxLogBytes));
    EXPECT_GE(log.size(), static_cast<size_t>(CInstNetworkBase::kMaxLogBytes / 2));
    const std::string lastLine = "Received 4 bytes : \"last\"\r\n";
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), lastLine.size())), lastLine);
    EXPECT_EQ(log.rfind("Received 1000 bytes", 0), 0u) << "the log starts at a line";
    close(fd);
}

// Sequential connects, each sending one byte and leaving at once: none is refused, and every
// one is accepted and read before it is let go. The server is drained by hand here, as fast
// as this thread can. Under ThreadSanitizer a connection costs about 7 ms (a watch thread
// each), so 250 keep the case within seconds there.
TEST_F(NetTest, TwoThousandSequentialConnectsAreAllServed)
{
#if defined(__SANITIZE_THREAD__)
    constexpr int kConnects = 250;
#else
    constexpr int kConnects = 2000;
#endif
    ServerRig s;
    s.Trigger(3);
    std::atomic<int> refused{0}, done{0};
    std::thread peer(
        [&]
        {
            for (int i = 0; i < kConnects; ++i, ++done)
            {
                const int fd = ConnectLoopback(s.port);
                if (fd < 0)
                {
                    ++refused;
                    continue;
                }
                send(fd, "x", 1, MSG_NOSIGNAL);
                close(fd);
            }
        });
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline &&
           (done < kConnects ||
            CountLines(s.c->m_log, "Client connection terminated") < kConnects - refused))
    {
        GetSyncEventQueue().DispatchAll();
        std::this_thread::sleep_for(200us);
    }
    peer.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(CountLines(s.c->m_log, "Client connection established"), kConnects);
    EXPECT_EQ(CountLines(s.c->m_log, "Received 1 bytes : \"x\""), kConnects);
    EXPECT_EQ(CountLines(s.c->m_log, "Client connection terminated"), kConnects);
}
