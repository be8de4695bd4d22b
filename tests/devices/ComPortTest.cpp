// The serial-port component on pseudo-terminal pairs: COM7 is the slave of a pair the test
// drives through its master; stty reads the line settings as an outside oracle. Device events
// are drained by hand; every wait is bounded (10 s).
#include "components/devices/CInstComPortString.h"
#include "platform/serial/SerialPorts.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/support/SpawnedProcess.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace devicetest;

namespace
{
// Device events are drained by the tests alone (no UI loop drains them meanwhile).
class ComPort : public DeviceTest
{
};

struct ComRig : Rig<CInstComPortString>
{
    ComRig() : Rig(586)
    {
        In(11).b = true; // logging
        In(1).i = 115200;
        In(4).i = 8;
    }
    void Connect(int port)
    {
        In(0).i = port;
        Trigger(5);
    }
    bool WaitOpen()
    {
        return PumpUntil([&] { return c->IsConnected(); });
    }
    void Send(const std::string& text)
    {
        In(7).s = text.c_str();
        Trigger(9);
    }
    std::string Log() const { return c->GetLog().Str(); }
};

std::string Stty(const std::string& device)
{
    std::string out;
    FILE* pipe = popen(("stty -a -F " + device + " 2>&1").c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    if (pipe)
        pclose(pipe);
    return out;
}

bool HasWord(const std::string& text, const std::string& word)
{
    size_t at = 0;
    while ((at = text.find(word, at)) != std::string::npos)
    {
        const bool startOk =
            at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n' || text[at - 1] == ';';
        const size_t end = at + word.size();
        const bool endOk =
            end == text.size() || text[end] == ' ' || text[end] == '\n' || text[end] == ';';
        if (startOk && endOk)
            return true;
        at = end;
    }
    return false;
}

// Pulls the text of its input at every trigger.
class PullingSink : public TestSink
{
  public:
    explicit PullingSink(CInstCustom* parent) : TestSink(parent, kString) {}
    void L2R_TriggerId(uint32_t stamp, int in) override
    {
        TestSink::L2R_TriggerId(stamp, in);
        seen.push_back(PullString().Str());
    }
    std::vector<std::string> seen;
};

// Holds connect threads at their start until released.
class ConnectGate
{
  public:
    ConnectGate()
    {
        CInstComPortString::SetConnectHook(
            [this](int)
            {
                std::unique_lock lock(m_mutex);
                ++m_waiting;
                m_cv.notify_all();
                m_cv.wait(lock, [this] { return m_open; });
            });
    }
    ~ConnectGate()
    {
        Release();
        CInstComPortString::SetConnectHook(nullptr);
    }
    bool WaitHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_waiting > 0; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_waiting = 0;
    bool m_open = false;
};
} // namespace

TEST_F(ComPort, OpensConfiguresAndClosesAPty)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    ScopedDevicePaths paths("COM7=" + pty.slave);
    ComRig rig;
    // Even parity. A pseudo-terminal keeps no parity bit: once it holds the other settings,
    // asking it for parity again changes nothing, which it refuses (EINVAL); the first
    // configuration of a fresh one changes the rest and is taken.
    rig.In(3).i = 2;
    rig.Connect(7);
    EXPECT_TRUE(rig.c->IsConnecting());
    ASSERT_TRUE(rig.WaitOpen()) << rig.Log();
    EXPECT_FALSE(rig.c->IsConnecting());
    EXPECT_EQ(rig.Log(), "Trying to connect to COM7\r\nCOM7:Open\r\n");
    if (geteuid() == 0) // the port is held exclusively: only root may open it a second time
    {
        const std::string settings = Stty(pty.slave);
        EXPECT_NE(settings.find("speed 115200 baud"), std::string::npos) << settings;
        EXPECT_TRUE(HasWord(settings, "cs8")) << settings;
        // The kernel's pseudo-terminals always read cs8 without a parity bit (pty.c clears
        // PARENB and CSIZE); the rest of the parity setting stays.
        EXPECT_TRUE(HasWord(settings, "-parodd")) << settings;
        EXPECT_TRUE(HasWord(settings, "-cmspar")) << settings;
        EXPECT_TRUE(HasWord(settings, "-echo")) << settings;
    }
    termios tio;
    const int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (geteuid() != 0)
    {
        EXPECT_LT(fd, 0) << "a second opener of an exclusive port";
    }
    if (fd >= 0)
    {
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), B115200);
        EXPECT_EQ(tio.c_cflag & (PARODD | CSIZE), static_cast<tcflag_t>(CS8));
        close(fd);
    }
    // Connecting again names the open port; another port must wait for a close.
    rig.Connect(7);
    rig.Connect(8);
    rig.Trigger(6);
    EXPECT_EQ(rig.Log(),
              "Trying to connect to COM7\r\nCOM7:Open\r\nCOM7 already open\r\n"
              "Close COM7 before opening COM8\r\nTrying to close COM7\r\nCOM7:Closed\r\n");
    EXPECT_FALSE(rig.c->IsConnected());
    rig.Trigger(6);
    EXPECT_EQ(CountLines(rig.c->GetLog(), "Trying to close but No COM port open"), 1);
}

TEST_F(ComPort, RefusesSettingsThePortCannotTake)
{
    Pty pty;
    ScopedDevicePaths paths("COM7=" + pty.slave);
    struct Case
    {
        int stopBits, parity, dataBits;
        bool ok;
    };
    for (const Case& k : {Case{0, 0, 9, false}, Case{0, 5, 8, false}, Case{3, 0, 8, false},
                          Case{1, 3, 7, true}, Case{2, 4, 5, true}})
    {
        ComRig rig;
        rig.In(2).i = k.stopBits;
        rig.In(3).i = k.parity;
        rig.In(4).i = k.dataBits;
        rig.Connect(7);
        ASSERT_TRUE(PumpUntil([&] { return !rig.c->IsConnecting(); }));
        EXPECT_EQ(rig.c->IsConnected(), k.ok) << k.dataBits;
        EXPECT_EQ(CountLines(rig.c->GetLog(), "Failed to set configuration for port"), k.ok ? 0 : 1)
            << rig.Log();
        if (!k.ok)
            continue;
        const int fd = open(pty.slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            continue; // held exclusively: only root may look
        termios tio;
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        close(fd);
        EXPECT_TRUE(tio.c_cflag & CSTOPB);
        EXPECT_TRUE(tio.c_cflag & CMSPAR);
        EXPECT_EQ(static_cast<bool>(tio.c_cflag & PARODD), k.parity == 3);
    }
}

TEST_F(ComPort, LineSettingsInTheWindowsEncodings)
{
    struct Case
    {
        int stopBits, parity, dataBits;
        tcflag_t flags; // of CSIZE, CSTOPB, PARENB, PARODD, CMSPAR
    };
    for (const Case& k :
         {Case{0, 0, 8, CS8}, Case{0, 1, 8, CS8 | PARENB | PARODD}, Case{0, 2, 8, CS8 | PARENB},
          Case{0, 3, 7, CS7 | PARENB | PARODD | CMSPAR}, Case{0, 4, 6, CS6 | PARENB | CMSPAR},
          Case{1, 0, 5, CS5 | CSTOPB}, Case{2, 2, 8, CS8 | CSTOPB | PARENB}})
    {
        termios tio{};
        ASSERT_TRUE(kestrune::MakeSerialTermios(tio, 115200, k.stopBits, k.parity, k.dataBits));
        EXPECT_EQ(tio.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR), k.flags)
            << k.stopBits << k.parity << k.dataBits;
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0u);
        EXPECT_EQ(cfgetospeed(&tio), B115200);
    }
    termios tio{};
    EXPECT_FALSE(kestrune::MakeSerialTermios(tio, 9600, 0, 0, 9));
    EXPECT_FALSE(kestrune::MakeSerialTermios(tio, 9600, 0, 5, 8));
    EXPECT_FALSE(kestrune::MakeSerialTermios(tio, 9600, 3, 0, 8));
    EXPECT_FALSE(kestrune::MakeSerialTermios(tio, 0, 0, 0, 8));
}

TEST_F(ComPort, RareRatesGoThroughTheArbitraryRateCall)
{
    Pty pty;
    ScopedDevicePaths paths("COM7=" + pty.slave);
    ComRig rig;
    rig.In(1).i = 250000;
    rig.Connect(7);
    ASSERT_TRUE(rig.WaitOpen()) << rig.Log();
    const int fd = open(pty.slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        GTEST_SKIP() << "the port is held exclusively and this is not root";
    EXPECT_EQ(kestrune::ReadSerialRate(fd), 250000);
    close(fd);
}

TEST_F(ComPort, SendsTextAndHexAndLogsTheCounts)
{
    Pty pty;
    ScopedDevicePaths paths("COM7=" + pty.slave);
    ComRig rig;
    rig.Connect(7);
    ASSERT_TRUE(rig.WaitOpen());
    rig.Send("AB");
    EXPECT_EQ(pty.Read(3), std::string("AB\0", 3));
    ASSERT_TRUE(
        PumpUntil([&] { return CountLines(rig.c->GetLog(), "Sent 2 bytes : \"AB\"") == 1; }))
        << rig.Log();
    rig.In(13).b = true; // no terminator
    rig.Trigger(13);
    rig.Send("AB");
    EXPECT_EQ(pty.Read(2), "AB");
    ASSERT_TRUE(
        PumpUntil([&] { return CountLines(rig.c->GetLog(), "Sent 2 bytes : \"AB\"") == 2; }));
    rig.In(10).b = true; // hex
    rig.Trigger(10);
    rig.Send("41424");
    EXPECT_EQ(pty.Read(2), "AB");
    ASSERT_TRUE(PumpUntil(
        [&] { return CountLines(rig.c->GetLog(), "Sent 2 bytes of hex : \"41424\"") == 1; }));
    // Nothing more was sent than asked.
    EXPECT_EQ(pty.Read(1), "");
    rig.Trigger(6);
    rig.Send("AB");
    EXPECT_EQ(CountLines(rig.c->GetLog(), "Cannot send data as port is not open"), 1);
}

TEST_F(ComPort, ReceivesMessagesCutAtTheDelimiter)
{
    Pty pty;
    ScopedDevicePaths paths("COM7=" + pty.slave);
    {
        // Unlinked delimiter input: messages end at a byte 0, which is not part of them.
        Rig<CInstComPortString> rig(586);
        rig.In(11).b = true;
        rig.In(1).i = 9600;
        rig.In(4).i = 8;
        Unlink(rig.c->m_inputs[8]->m_links[0]);
        rig.In(0).i = 7;
        rig.Trigger(5);
        ASSERT_TRUE(PumpUntil([&] { return rig.c->IsConnected(); }));
        pty.Write(std::string("hello\0wor", 9));
        ASSERT_TRUE(PumpUntil([&] { return rig.c->GetLastReceived() == "hello"; }));
        EXPECT_EQ(CountLines(rig.c->GetLog(), "Received 5 bytes : \"hello\""), 1);
    }
    struct Case
    {
        int delimiter;
        bool hex;
        std::string bytes;
        std::vector<std::string> messages;
        std::string lastLogLine;
    };
    for (const Case& k :
         {Case{13, false, "AB\rC\r", {"AB", "C"}, "Received 1 byte : \"C\""},
          Case{-1, false, "xy", {"x", "y"}, "Received 1 byte : \"y\""},
          Case{-1, true, "\n", {"0A"}, "Received 1 byte of hex : \"0A\""},
          Case{13, true, "\x01\x02\r", {"0102"}, "Received 2 bytes of hex : \"0102\""}})
    {
        ComRig rig;
        rig.In(8).i = k.delimiter;
        rig.In(10).b = k.hex;
        rig.Trigger(10);
        rig.Connect(7);
        ASSERT_TRUE(rig.WaitOpen()) << rig.Log();
        auto* sink = Place(rig.t.root, new PullingSink(rig.t.root));
        Wire(rig.t.root, rig.c, 1, sink, 0);
        pty.Write(k.bytes);
        ASSERT_TRUE(PumpUntil([&] { return sink->seen.size() >= k.messages.size(); })) << rig.Log();
        EXPECT_EQ(sink->seen, k.messages);
        EXPECT_EQ(CountLines(rig.c->GetLog(), k.lastLogLine), 1) << rig.Log();
    }
}

TEST_F(ComPort, AFileIsNoPortAndALateConnectIsIgnored)
{
    const std::string file = ::testing::TempDir() + "/not-a-port-" + std::to_string(getpid());
    std::ofstream(file) << "x";
    Pty pty;
    ScopedDevicePaths paths("COM7=" + pty.slave + ";COM9=" + file);
    {
        ComRig rig;
        rig.Connect(9);
        ASSERT_TRUE(PumpUntil([&] { return !rig.c->IsConnecting(); }));
        EXPECT_EQ(rig.Log(), "Trying to connect to COM9\r\nConnect Failed on COM9\r\n");
        EXPECT_FALSE(rig.c->IsConnected());
        rig.Connect(3); // COM3 names nothing here
        ASSERT_TRUE(PumpUntil([&] { return !rig.c->IsConnecting(); }));
        EXPECT_EQ(CountLines(rig.c->GetLog(), "Connect Failed on COM3"), 1);
    }
    {
        // Close while the connect thread is held: its success comes late and is ignored.
        ConnectGate gate;
        ComRig rig;
        rig.Connect(7);
        ASSERT_TRUE(gate.WaitHeld());
        rig.Connect(7);
        rig.Trigger(6);
        gate.Release();
        ASSERT_TRUE(PumpUntil([&] { return !rig.c->IsConnecting(); }));
        EXPECT_EQ(rig.Log(), "Trying to connect to COM7\r\n"
                             "Cannot connect to COM7 while connecting to another port\r\n"
                             "Trying to close but No COM port open\r\n"
                             "Ignored: connect success COM7\r\n");
        EXPECT_FALSE(rig.c->IsConnected());
        // The port was closed again by the late thread: it opens anew.
        rig.Connect(7);
        ASSERT_TRUE(rig.WaitOpen()) << rig.Log();
    }
    std::filesystem::remove(file);
}

TEST_F(ComPort, DeletionMidConnectAndMidReadLeavesNothingRunning)
{
    Pty pty;
    ScopedDevicePaths paths("COM7=" + pty.slave);
    {
        ConnectGate gate;
        {
            ComRig rig;
            rig.Connect(7);
            ASSERT_TRUE(gate.WaitHeld());
        } // deleted while its connect thread waits
        gate.Release();
        PumpFor(50);
    }
    {
        ComRig rig;
        rig.In(8).i = -1;
        rig.Connect(7);
        ASSERT_TRUE(rig.WaitOpen());
        std::atomic<bool> stop{false};
        std::thread writer(
            [&]
            {
                while (!stop)
                {
                    [[maybe_unused]] ssize_t n = write(pty.master, "zzzz", 4);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        ASSERT_TRUE(PumpUntil([&] { return rig.c->GetLastReceived() == "z"; }));
        rig.Send("hello");
        // Deleted while its reader reads and writes: as the editor deletes, and as an owner
        // deletes the port it holds outside any module (no close before the destructor).
        rig.t.root->m_pContents->RemoveComponent(rig.c);
        delete rig.c;
        auto* held = new CInstComPortString(586, &rig.t.engine, nullptr, 0, 0);
        held->SetDefaultBaudRate(115200);
        ScopedDevicePaths again("COM7=" + pty.slave);
        held->Connect(7);
        ASSERT_TRUE(PumpUntil([&] { return held->IsConnected(); })) << held->GetLog().Str();
        PumpFor(20); // its reader collects (no byte 0 ever ends a message)
        held->QueueSend("hello");
        delete held;
        stop = true;
        writer.join();
        PumpFor(20);
    }
    // The port is free again: nothing holds it.
    const int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
}

TEST_F(ComPort, ListsThePortsOfTheSettingFirst)
{
    ScopedDevicePaths paths("COM7=/dev/null;com12=/dev/null;junk;=x");
    const std::vector<int> numbers = kestrune::ListSerialPortNumbers();
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_EQ(numbers[0], 7);
    EXPECT_EQ(numbers[1], 12);
    EXPECT_EQ(kestrune::SerialPortPath(12), "/dev/null");
    EXPECT_EQ(kestrune::SerialPortPath(0), "");
    ComRig rig;
    TestSink* sink = Place(rig.t.root, new TestSink(rig.t.root, kIntArray));
    Wire(rig.t.root, rig.c, 4, sink, 0);
    rig.Trigger(14);
    EXPECT_EQ(sink->triggers, 1);
    const std::vector<int32_t>* list = rig.c->R2L_GetIntArray(0, 4);
    ASSERT_GE(list->size(), 2u);
    EXPECT_EQ((*list)[0], 7);
}
