// The socket layer and the network client and server against peers nobody here wrote:
// Python sockets (tests/fixtures/net/peer.py) and socat, all on 127.0.0.1 in the tests' own
// network namespace (tests/net/main.cpp). Device events are drained by hand; every wait is
// bounded (10 s) and only fails a test when something never happens.
#include "components/devices/SyncEventQueue.h"
#include "components/net/CInstNetworkClient.h"
#include "components/net/CInstNetworkServer.h"
#include "components/net/CSocketComm.h"
#include "engine/ComponentFactory.h"
#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/StringUtils.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

using namespace modeltest;
using namespace nettest;
using namespace std::chrono_literals;

namespace
{
const std::string kPeer = std::string(KESTRUNE_FIXTURES) + "/net/peer.py";

// Whether /proc lists a socket of the port in the listening (TCP) or bound (UDP) state.
bool IsListening(int port, bool tcp)
{
    std::ifstream table(tcp ? "/proc/net/tcp" : "/proc/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const int p = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
        if (p == port && (!tcp || state == "0A"))
            return true;
    }
    return false;
}

bool WaitListening(int port, bool tcp)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!IsListening(port, tcp))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A Python peer that is ready once its first line arrived.
struct Peer
{
    Peer(const std::string& mode, int port)
        : process({"/usr/bin/python3", kPeer, mode, std::to_string(port)})
    {
        std::string line;
        ready = process.ReadLine(&line) && line == "ready";
    }
    // Its next line, draining device events meanwhile (the component answers in the drain).
    std::string Next()
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            GetSyncEventQueue().DispatchAll();
            if (process.ReadLine(&line, 5ms))
                return line;
        }
        return "(nothing)";
    }
    SpawnedProcess process;
    bool ready = false;
};

// Records the socket layer's reports (watch thread) for the tests of the layer itself.
class RecordingSocket : public CSocketComm
{
  public:
    ~RecordingSocket() override { Close(); }
    std::vector<int> Statuses()
    {
        std::lock_guard lock(m_mutex);
        return m_statuses;
    }
    std::vector<std::string> Data()
    {
        std::lock_guard lock(m_mutex);
        return m_data;
    }

  protected:
    void OnDataReceived(const uint8_t* data, int count) override
    {
        std::lock_guard lock(m_mutex);
        m_data.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
    }
    void OnSocketEvent(int status, const SocketAddress*) override
    {
        std::lock_guard lock(m_mutex);
        m_statuses.push_back(status);
    }

  private:
    std::mutex m_mutex;
    std::vector<int> m_statuses;
    std::vector<std::string> m_data;
};
} // namespace

TEST(NetworkHex, TextsBecomeBytesAndBytesText)
{
    struct Case
    {
        const char* text;
        int count;
        std::vector<uint8_t> bytes;
    };
    for (const Case& c : {Case{"0aFF", 2, {0x0A, 0xFF}}, Case{"ABC", 1, {0xAB}},
                          Case{"A?", 1, {0x0A}}, Case{"?A", 1, {0x00}}})
    {
        std::vector<uint8_t> out(static_cast<size_t>(c.count), 0x55);
        HexTextToBytes(c.text, out.data(), c.count);
        EXPECT_EQ(out, c.bytes) << c.text;
    }
    std::string text;
    const uint8_t bytes[] = {0x41, 0x42, 0x0A, 0xFF, 0x00};
    AppendHexBytes(text, bytes, sizeof bytes);
    EXPECT_EQ(text, "41420AFF00");
}

TEST(NetworkAddress, NamesDottedAddressesAndPorts)
{
    SocketAddress a;
    ASSERT_TRUE(BuildSocketAddress(&a, "127.0.0.1", "8080", AF_INET));
    const auto* raw = reinterpret_cast<const uint8_t*>(&a);
    // Family in host order, port and address in network order, eight zeros.
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 16),
              (std::vector<uint8_t>{AF_INET, 0, 0x1F, 0x90, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ResolveHostAddress("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(ResolveHostAddress("10.1.2.3"), 0x0A010203u);
    EXPECT_FALSE(BuildSocketAddress(&a, "", "80", AF_INET)); // no lookup at all
    ASSERT_TRUE(BuildSocketAddress(&a, nullptr, "0", AF_INET));
    EXPECT_EQ(a.sin_addr.s_addr, 0u);
    SocketAddress b = a;
    b.sin_zero[3] = 9;
    EXPECT_TRUE(IsSamePeer(a, b));
    if (!privatenet::Isolated())
        GTEST_SKIP() << "no network namespace: no name is looked up";
    EXPECT_EQ(ResolveHostAddress("x.invalid"), 0xFFFFFFFFu);
    EXPECT_FALSE(BuildSocketAddress(&a, "x.invalid", "80", AF_INET));
}

TEST(NetworkAddress, AHostNameNoResolverKnowsStillGivesAnInterfaceAddress)
{
    // A machine name in no hosts file (a container's, a chroot's) must not leave the server
    // without an address: the private network has only loopback up, so that is the answer.
    const std::string answer = privatenet::RunInOwnNetwork(
        []
        {
            if (::unshare(CLONE_NEWUTS) != 0)
                return std::string("(no namespace)");
            const char name[] = "kestrune-unnamed.invalid";
            if (::sethostname(name, sizeof name - 1) != 0)
                return std::string("(no namespace)");
            char ip[64] = {};
            return GetLocalIpText(ip, sizeof ip) ? std::string(ip) : std::string("(none)");
        });
    if (answer == "(no namespace)")
        GTEST_SKIP() << "the system refuses a network or host-name namespace";
    EXPECT_EQ(answer, "127.0.0.1");
}

TEST_F(NetTest, AnAddressedUdpSocketFramesDatagramsWithTheirSender)
{
    const int port = FreePort(SOCK_DGRAM);
    RecordingSocket server;
    server.SetServerMode(true);
    server.SetAddressedMode(true);
    ASSERT_TRUE(server.CreateServerSocket("127.0.0.1", std::to_string(port).c_str(), AF_INET,
                                          SOCK_DGRAM, CSocketComm::kBroadcast));
    const uint8_t shortBlock[8] = {};
    EXPECT_EQ(server.WriteData(shortBlock, 8, CSocketComm::kInfinite), -1);
    SocketAddress everyone;
    BuildSocketAddress(&everyone, "255.255.255.255", std::to_string(port).c_str(), AF_INET);
    std::vector<uint8_t> block(16 + 3, 'x');
    std::memcpy(block.data(), &everyone, 16);
    EXPECT_EQ(server.WriteData(block.data(), 19, CSocketComm::kInfinite), 19); // no peers yet
    ASSERT_TRUE(server.StartWatch());

    Peer peer("udp-peer", port);
    ASSERT_TRUE(peer.ready);
    peer.process.WriteLine("send");      // a datagram of no bytes
    peer.process.WriteLine("send 6869"); // "hi"
    ASSERT_TRUE(PumpUntil([&] { return server.Data().size() == 1; }));
    EXPECT_EQ(server.Statuses(), std::vector<int>{CSocketComm::kEmptyDatagram});
    const std::string got = server.Data()[0];
    ASSERT_EQ(got.size(), 18u);
    EXPECT_EQ(got.substr(16), "hi");
    SocketAddress sender;
    std::memcpy(&sender, got.data(), 16);
    EXPECT_EQ(ntohl(sender.sin_addr.s_addr), 0x7F000001u);
    EXPECT_EQ(server.GetPeerCount(), 1u);
    EXPECT_EQ(server.WriteData(block.data(), 19, CSocketComm::kInfinite), 19);
    EXPECT_EQ(peer.Next(), "got 787878");
    server.Close();
    EXPECT_EQ(server.GetPeerCount(), 0u);
}

// A datagram with no data or the query alone makes nobody a peer; a peer not heard from past
// the quiet limit is forgotten.
TEST_F(NetTest, AUdpPeerIsRememberedForItsDataAndForgottenWhenQuiet)
{
    const int port = FreePort(SOCK_DGRAM);
    RecordingSocket server;
    server.SetServerMode(true);
    server.SetAddressedMode(true);
    server.SetPeerQuietLimit(100);
    server.SetQueryText("ask");
    ASSERT_TRUE(server.CreateServerSocket("127.0.0.1", std::to_string(port).c_str(), AF_INET,
                                          SOCK_DGRAM, 0));
    ASSERT_TRUE(server.StartWatch());
    Peer a("udp-peer", port), b("udp-peer", port);
    ASSERT_TRUE(a.ready && b.ready);
    a.process.WriteLine("send");        // nothing
    a.process.WriteLine("send 61736B"); // "ask"
    ASSERT_TRUE(PumpUntil([&] { return server.Data().size() == 1; }));
    EXPECT_EQ(server.GetPeerCount(), 0u);
    a.process.WriteLine("send 6869");
    ASSERT_TRUE(PumpUntil([&] { return server.Data().size() == 2; }));
    EXPECT_EQ(server.GetPeerCount(), 1u);
    std::this_thread::sleep_for(150ms);
    b.process.WriteLine("send 6869");
    ASSERT_TRUE(PumpUntil([&] { return server.Data().size() == 3; }));
    EXPECT_EQ(server.GetPeerCount(), 1u); // b; a went quiet
    SocketAddress everyone;
    BuildSocketAddress(&everyone, "255.255.255.255", std::to_string(port).c_str(), AF_INET);
    std::vector<uint8_t> block(16 + 1, 'z');
    std::memcpy(block.data(), &everyone, 16);
    EXPECT_EQ(server.WriteData(block.data(), 17, CSocketComm::kInfinite), 17);
    EXPECT_EQ(b.Next(), "got 7A");
}

TEST_F(NetTest, AConnectionSilentPastTheIdleLimitIsShut)
{
    const int port = FreePort(SOCK_STREAM);
    RecordingSocket server;
    server.SetServerMode(true);
    server.SetIdleLimit(100);
    ASSERT_TRUE(server.CreateServerSocket("127.0.0.1", std::to_string(port).c_str(), AF_INET,
                                          SOCK_STREAM, CSocketComm::kReuseAddress));
    ASSERT_TRUE(server.StartWatch());
    Peer client("tcp-client", port);
    ASSERT_TRUE(client.ready);
    EXPECT_EQ(client.Next(), "eof");
    ASSERT_TRUE(PumpUntil([&] { return server.Statuses().size() == 3; }));
    EXPECT_EQ(server.Statuses(), (std::vector<int>{CSocketComm::kAccepted, CSocketComm::kPeerSilent,
                                                   CSocketComm::kReadFailed}));
}

TEST_F(NetTest, ClosingEndsAWatchBlockedInARead)
{
    const int port = FreePort(SOCK_STREAM);
    RecordingSocket server;
    server.SetServerMode(true);
    ASSERT_TRUE(server.CreateServerSocket("127.0.0.1", std::to_string(port).c_str(), AF_INET,
                                          SOCK_STREAM, CSocketComm::kReuseAddress));
    ASSERT_TRUE(server.StartWatch());
    EXPECT_FALSE(server.StartWatch()); // one watch thread
    Peer client("tcp-client", port);
    ASSERT_TRUE(client.ready);
    ASSERT_TRUE(PumpUntil([&] { return !server.Statuses().empty(); }));
    server.Close(); // the watch thread sits in its read
    EXPECT_EQ(server.Statuses(), std::vector<int>{CSocketComm::kAccepted}); // no status 2
    EXPECT_EQ(client.Next(), "eof");
    EXPECT_FALSE(server.IsOpen());
}

TEST_F(NetTest, TheClientTalksToASocatServerInHexAndInText)
{
    const int port = FreePort(SOCK_STREAM);
    SpawnedProcess socat(
        {"socat", "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1", "STDIO"});
    ASSERT_TRUE(WaitListening(port, true));
    ClientRig r;
    r.Connect(port);
    ASSERT_TRUE(PumpUntil([&] { return r.c->m_connected; })) << r.c->m_log.Str();
    r.Send("41420a", true);
    std::string line;
    ASSERT_TRUE(socat.ReadLine(&line));
    EXPECT_EQ(line, "AB");
    r.Send("xyz\n", false);
    ASSERT_TRUE(socat.ReadLine(&line));
    EXPECT_EQ(line, "xyz");
    socat.WriteLine("AB");
    ASSERT_TRUE(PumpUntil([&] { return !r.c->m_received.IsEmpty(); }));
    // The last hex switch was off; turned on, a received 0x41 0x42 is written "4142".
    EXPECT_EQ(r.c->m_received, "AB\n");
    r.In(7).b = true;
    r.Trigger(7);
    r.c->m_received.Empty();
    socat.WriteLine("AB");
    ASSERT_TRUE(PumpUntil([&] { return !r.c->m_received.IsEmpty(); }));
    EXPECT_EQ(r.c->m_received, "41420A");
    socat.CloseInput(); // socat closes the connection
    ASSERT_TRUE(PumpUntil([&] { return !r.c->m_connected; }));
    const std::string portText = std::to_string(port);
    EXPECT_EQ(r.c->m_log.Str(), "Trying to connect...\r\n"
                                "Connection established with server: 127.0.0.1 on port " +
                                    portText +
                                    "\r\n"
                                    "Sent 3 bytes : \"41420a\"\r\n"
                                    "Sent 4 bytes : \"xyz\n\"\r\n"
                                    "Received 3 bytes : \"AB\n\"\r\n"
                                    "Received 3 bytes : \"41420A\"\r\n"
                                    "Connection with server terminated\r\n"
                                    "Socket closed\r\n");
    r.Send("x", false);
    EXPECT_EQ(CountLines(r.c->m_log, "No connection - cannot send data"), 1);
}

TEST_F(NetTest, ALongTextSendsItsFirst262143Bytes)
{
    const int port = FreePort(SOCK_STREAM);
    Peer counter("tcp-count", port);
    ASSERT_TRUE(counter.ready);
    ClientRig r;
    r.In(9).b = false;
    r.Connect(port);
    ASSERT_TRUE(PumpUntil([&] { return r.c->m_connected; }));
    r.Send(std::string(300000, 'q'), false);
    r.Trigger(5);
    EXPECT_EQ(counter.Next(), "count 262143");
}

TEST_F(NetTest, FailedConnectsLogThatTheyCouldNotConnect)
{
    ClientRig r;
    r.Connect(FreePort(SOCK_STREAM)); // nothing listens there
    ASSERT_TRUE(PumpUntil([&] { return CountLines(r.c->m_log, "Could not connect to server"); }));
    EXPECT_FALSE(r.c->m_connected);
    if (!privatenet::Isolated())
        GTEST_SKIP() << "no network namespace: no name is looked up";
    r.In(0).s = "x.invalid";
    r.Connect(80);
    ASSERT_TRUE(
        PumpUntil([&] { return CountLines(r.c->m_log, "Could not connect to server") == 2; }));
    EXPECT_EQ(CountLines(r.c->m_log, "Trying to connect..."), 2);
}

// The first attempt waits on a listener whose queue is full; the second connects elsewhere.
TEST_F(NetTest, ASecondConnectAbandonsTheFirst)
{
    const int full = FreePort(SOCK_STREAM);
    Peer stuck("tcp-full", full);
    ASSERT_TRUE(stuck.ready);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i)
    {
        fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_in a;
        BuildSocketAddress(&a, "127.0.0.1", std::to_string(full).c_str(), AF_INET);
        connect(fillers.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    const int good = FreePort(SOCK_STREAM);
    SpawnedProcess socat(
        {"socat", "TCP4-LISTEN:" + std::to_string(good) + ",bind=127.0.0.1", "STDIO"});
    ASSERT_TRUE(WaitListening(good, true));
    {
        ClientRig r;
        r.Connect(full);
        std::this_thread::sleep_for(50ms); // the first attempt is under way
        r.Connect(good);
        ASSERT_TRUE(PumpUntil([&] { return r.c->m_connected; }));
        std::this_thread::sleep_for(50ms);
        GetSyncEventQueue().DispatchAll();
        EXPECT_EQ(CountLines(r.c->m_log, "Could not connect to server"), 0);
        EXPECT_EQ(CountLines(r.c->m_log, "Trying to connect..."), 2);
        SocketAddress peer;
        ASSERT_TRUE(r.c->m_comm.GetPeerAddress(&peer));
        EXPECT_EQ(ntohs(peer.sin_port), good);
        r.Connect(full); // a connect while connected does nothing
        r.Trigger(5);
    } // and one still pending when the component goes is woken and ends on its own
    for (int fd : fillers)
        close(fd);
}

TEST_F(NetTest, TheTcpServerServesTwoClientsAndAnswersTheStatusQuery)
{
    ServerRig s;
    s.Trigger(3);
    ASSERT_TRUE(s.c->m_running) << s.c->m_log.Str();
    EXPECT_FALSE(s.c->m_ipText.IsEmpty());
    // Each accepted client takes its slot; the next one listens once its event is handled.
    Peer a("tcp-client", s.port);
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(PumpUntil([&] { return s.c->m_listener == 1; }));
    Peer b("tcp-client", s.port);
    ASSERT_TRUE(b.ready);
    ASSERT_TRUE(
        PumpUntil([&] { return CountLines(s.c->m_log, "Client connection established") == 2; }));
    s.Send("hello");
    EXPECT_EQ(a.Next(), "got 68656C6C6F");
    EXPECT_EQ(b.Next(), "got 68656C6C6F");
    std::string query;
    AppendHexBytes(query,
                   reinterpret_cast<const uint8_t*>(CInstNetworkBase::kStatusQueryTag.data()),
                   CInstNetworkBase::kStatusQueryTag.size());
    a.process.WriteLine("send " + query);
    std::string running;
    AppendHexBytes(running, reinterpret_cast<const uint8_t*>(CInstNetworkBase::kRunningTag.data()),
                   CInstNetworkBase::kRunningTag.size());
    EXPECT_EQ(a.Next(), "got " + running);
    EXPECT_EQ(b.Next(), "got " + running);
    EXPECT_TRUE(s.c->m_received.IsEmpty());
    a.process.WriteLine("send 4142");
    ASSERT_TRUE(PumpUntil([&] { return s.c->m_received == "AB"; }));
    EXPECT_EQ(CountLines(s.c->m_log, "Received 2 bytes : \"AB\""), 1);
    s.Trigger(4);
    std::string halted;
    AppendHexBytes(halted,
                   reinterpret_cast<const uint8_t*>(CInstNetworkBase::kNotRunningTag.data()),
                   CInstNetworkBase::kNotRunningTag.size());
    EXPECT_EQ(a.Next(), "got " + halted);
    EXPECT_EQ(a.Next(), "eof");
    EXPECT_FALSE(s.c->m_running);
    EXPECT_EQ(CountLines(s.c->m_log, "Server stopped running"), 1);
}

TEST_F(NetTest, TenClientsFillTheServerAndOneLeavingOpensASlot)
{
    ServerRig s;
    s.Trigger(3);
    std::vector<std::unique_ptr<Peer>> clients;
    for (int i = 0; i < 10; ++i)
    {
        clients.push_back(std::make_unique<Peer>("tcp-client", s.port));
        ASSERT_TRUE(clients.back()->ready);
        ASSERT_TRUE(PumpUntil([&] { return s.c->m_listener != i; }));
    }
    EXPECT_EQ(CountLines(s.c->m_log, "Exceeded max number of sockets (10)"), 1);
    EXPECT_EQ(s.c->m_listener, -1);
    clients[3].reset(); // its slot closes and listens again
    ASSERT_TRUE(PumpUntil([&] { return s.c->m_listener == 3; }));
    EXPECT_EQ(CountLines(s.c->m_log, "Client connection terminated"), 1);
    ASSERT_TRUE(WaitListening(s.port, true));
    Peer late("tcp-client", s.port);
    ASSERT_TRUE(late.ready);
    ASSERT_TRUE(
        PumpUntil([&] { return CountLines(s.c->m_log, "Client connection established") == 11; }));
    EXPECT_EQ(s.c->m_listener, -1);
    EXPECT_EQ(CountLines(s.c->m_log, "Exceeded max number of sockets (10)"), 2);
    s.Send("z");
    EXPECT_EQ(late.Next(), "got 7A");
    EXPECT_EQ(clients[0]->Next(), "got 7A");
    s.Trigger(4);
    s.Trigger(3); // after a stop, the first slot listens again
    EXPECT_EQ(s.c->m_listener, 0);
    EXPECT_TRUE(s.c->m_running);
}

TEST_F(NetTest, TheUdpServerAnswersEveryPeerItHeardFrom)
{
    ServerRig s("UDP", FreePort(SOCK_DGRAM));
    s.Trigger(3);
    ASSERT_TRUE(s.c->m_running);
    Peer a("udp-peer", s.port), b("udp-peer", s.port);
    ASSERT_TRUE(a.ready && b.ready);
    a.process.WriteLine("send 31");
    b.process.WriteLine("send");
    b.process.WriteLine("send 32");
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            return CountLines(s.c->m_log, "Received 1 bytes : \"1\"") == 1 &&
                   CountLines(s.c->m_log, "Received 1 bytes : \"2\"") == 1;
        }))
        << s.c->m_log.Str();
    EXPECT_EQ(CountLines(s.c->m_log, "Message too small"), 1);
    s.Send("ok");
    EXPECT_EQ(a.Next(), "got 6F6B");
    EXPECT_EQ(b.Next(), "got 6F6B");
}

TEST_F(NetTest, NoPeerNoServerNoBlocking)
{
    // What a module of every component sees with nobody to talk to.
    ServerRig s;
    s.In(0).s = "";
    s.Trigger(3);
    EXPECT_FALSE(s.c->m_running);
    EXPECT_EQ(CountLines(s.c->m_log, "Could not start server, port may already be in use"), 1);
    s.Send("x");
    EXPECT_EQ(CountLines(s.c->m_log, "No connection - cannot send data"), 1);
    ClientRig c;
    c.In(0).s = "";
    c.Connect(1);
    ASSERT_TRUE(PumpUntil([&] { return CountLines(c.c->m_log, "Could not connect to server"); }));
    EXPECT_EQ(c.c->R2L_GetString(0, 3), c.c->m_log);
    s.In(8).b = false;
    s.Trigger(8);
    EXPECT_TRUE(s.c->R2L_GetString(0, 4).IsEmpty()); // the log shows only while logging is on
    s.In(8).b = true;
    s.Trigger(8);
    EXPECT_FALSE(s.c->R2L_GetString(0, 4).IsEmpty());
}
