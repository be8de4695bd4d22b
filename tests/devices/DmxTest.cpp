// The DMX-512 output: on a pseudo-terminal pair (DMX0 is the slave; the frames arrive at the
// master, the line settings are read back through termios2) and on a recording line double
// that timestamps every step (order, break and mark lengths, pauses, whole frames).
#include "components/devices/CInstDMX.h"
#include "platform/serial/SerialPorts.h"
#include "tests/devices/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <termios.h>

using namespace devicetest;
using Clock = std::chrono::steady_clock;

namespace
{
struct DmxRig : Rig<CInstDMX>
{
    DmxRig() : Rig(1064) {}
    std::string Status() { return c->R2L_GetString(0, 0).Str(); }
    void Slots(const std::string& hex)
    {
        In(3).s = hex.c_str();
        Trigger(4);
    }
};

// Reads one frame from the master: a start code 0 and 512 slots.
std::string ReadFrame(const Pty& pty)
{
    std::string frame = pty.Read(513);
    return frame;
}

struct Step
{
    std::string name;
    std::vector<int> args;
    Clock::time_point at;
};

// Records every step; fails the step named `failAt` (and writes after `writesBeforeFailure`).
class RecordingLine : public kestrune::IDmxLine
{
  public:
    struct Shared
    {
        std::mutex mutex;
        std::vector<Step> steps;
        std::string failAt;
        int writesLeft = -1; // -1: never fails
        int tornFrames = 0;
        int frames = 0;
    };
    explicit RecordingLine(std::shared_ptr<Shared> shared) : m(std::move(shared)) {}
    bool Open(int index) override { return Note("Open", {index}); }
    bool Reset() override { return Note("Reset", {}); }
    bool SetRate(int baud) override { return Note("SetRate", {baud}); }
    bool SetCharacteristics(int d, int s, int p) override
    {
        return Note("SetCharacteristics", {d, s, p});
    }
    bool SetFlowControl(int a, int b, int c) override { return Note("SetFlowControl", {a, b, c}); }
    bool ClearRts() override { return Note("ClearRts", {}); }
    bool Purge(int mask) override { return Note("Purge", {mask}); }
    bool BreakOn() override { return Note("BreakOn", {}); }
    bool BreakOff() override { return Note("BreakOff", {}); }
    bool Write(const uint8_t* data, size_t count) override
    {
        std::lock_guard lock(m->mutex);
        m->steps.push_back({"Write", {static_cast<int>(count), data[0]}, Clock::now()});
        if (count == 512)
        {
            ++m->frames;
            if (!std::all_of(data, data + count, [&](uint8_t b) { return b == data[0]; }))
                ++m->tornFrames;
        }
        if (m->writesLeft == 0)
            return false;
        if (m->writesLeft > 0)
            --m->writesLeft;
        return true;
    }
    void Close() override { Note("Close", {}); }

  private:
    bool Note(const std::string& name, std::vector<int> args)
    {
        std::lock_guard lock(m->mutex);
        m->steps.push_back({name, std::move(args), Clock::now()});
        return name != m->failAt;
    }
    std::shared_ptr<Shared> m;
};

struct LineDouble
{
    LineDouble() : shared(std::make_shared<RecordingLine::Shared>())
    {
        DmxLink::SetLineFactory([s = shared] { return std::make_unique<RecordingLine>(s); });
    }
    ~LineDouble() { DmxLink::SetLineFactory(nullptr); }
    std::vector<Step> Steps()
    {
        std::lock_guard lock(shared->mutex);
        return shared->steps;
    }
    int Frames()
    {
        std::lock_guard lock(shared->mutex);
        return shared->frames;
    }
    std::shared_ptr<RecordingLine::Shared> shared;
};
} // namespace

TEST(Dmx, SlotsComeFromTheFirst1024HexDigits)
{
    struct Case
    {
        std::string text;
        std::vector<std::pair<int, int>> slots; // index, value
    };
    std::string longText;
    for (int k = 0; k < 515; ++k)
        longText += k < 512 ? "7F" : "11";
    longText.resize(1030);
    for (const Case& k :
         {Case{"0102", {{0, 1}, {1, 2}, {2, 0}, {511, 0}}}, Case{"ABC", {{0, 0xAB}, {1, 0}}},
          Case{longText, {{0, 0x7F}, {511, 0x7F}}}, Case{"", {{0, 0}}}})
    {
        const DmxLink::Frame frame = CInstDMX::FrameOfText(k.text.c_str());
        for (auto [index, value] : k.slots)
        {
            EXPECT_EQ(frame[static_cast<size_t>(index)], value) << k.text.size() << " @" << index;
        }
        if (k.text.size() == 4)
        {
            EXPECT_EQ(std::count(frame.begin() + 2, frame.end(), 0), 510);
        }
    }
}

TEST(Dmx, SendsWholeFramesOnAPtyAt250000Baud8N2)
{
    Pty pty;
    ScopedDevicePaths paths("DMX0=" + pty.slave);
    DmxRig rig;
    TestSink* sink = Place(rig.t.root, new TestSink(rig.t.root, kString));
    Wire(rig.t.root, rig.c, 0, sink, 0);
    rig.Slots("0102"); // before connect: sent once connected
    rig.In(0).i = 0;
    rig.Trigger(1);
    EXPECT_EQ(rig.Status(), "Connected");
    EXPECT_EQ(sink->triggers, 1);
    if (geteuid() == 0)
    {
        const int fd = open(pty.slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios tio;
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        EXPECT_EQ(kestrune::ReadSerialRate(fd), 250000);
        EXPECT_EQ(tio.c_cflag & (CSIZE | CSTOPB | PARENB), static_cast<tcflag_t>(CS8 | CSTOPB));
        EXPECT_FALSE(tio.c_cflag & CRTSCTS);
        close(fd);
    }
    std::string expected(513, '\0');
    expected[1] = 1;
    expected[2] = 2;
    EXPECT_EQ(ReadFrame(pty), expected);
    std::string all(1024, 'F');
    rig.Slots(all + "0000"); // 1028 characters: the last four are beyond the 512 slots
    std::string full(513, '\xFF');
    full[0] = 0;
    std::string frame;
    for (int k = 0; k < 5 && frame != full; ++k)
        frame = ReadFrame(pty);
    EXPECT_EQ(frame, full);
    rig.Trigger(2);
    EXPECT_EQ(rig.Status(), "Not Connected");
    EXPECT_EQ(sink->triggers, 2);
}

TEST(Dmx, NoDeviceAndDisconnectWithoutOne)
{
    ScopedDevicePaths paths("");
    DmxRig rig;
    TestSink* sink = Place(rig.t.root, new TestSink(rig.t.root, kString));
    Wire(rig.t.root, rig.c, 0, sink, 0);
    rig.In(0).i = 57; // no ftdi_sio device here
    rig.Trigger(1);
    EXPECT_EQ(rig.Status(), "Not found or In Use");
    rig.Trigger(2);
    EXPECT_EQ(rig.Status(), "Not Connected");
    EXPECT_EQ(sink->triggers, 2);
    EXPECT_EQ(rig.c->GetRequiredLibraries(), 256);
}

TEST(Dmx, StepsRunInOrderWithBreakMarkAndPause)
{
    LineDouble line;
    DmxRig rig;
    rig.Trigger(1);
    EXPECT_EQ(rig.Status(), "Connected");
    ASSERT_TRUE(PumpUntil([&] { return line.Frames() >= 3; }));
    rig.Trigger(2);
    const std::vector<Step> steps = line.Steps();
    std::vector<std::string> names;
    for (const Step& s : steps)
        names.push_back(s.name);
    const std::vector<std::string> setup = {
        "Open", "Reset", "SetRate", "SetCharacteristics", "SetFlowControl", "ClearRts", "Purge"};
    ASSERT_GE(names.size(), setup.size() + 8);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7), setup);
    EXPECT_EQ(steps[2].args, std::vector<int>{250000});
    EXPECT_EQ(steps[3].args, (std::vector<int>{8, 2, 0}));
    EXPECT_EQ(steps[4].args, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(steps[6].args, std::vector<int>{3});
    EXPECT_EQ(names.back(), "Close");
    // The settle of 1000 ms before the first break, on the sender.
    EXPECT_GE(steps[7].at - steps[6].at, std::chrono::milliseconds(1000));
    int frames = 0;
    for (size_t k = 7; k + 3 < steps.size() && steps[k].name == "BreakOn"; k += 4, ++frames)
    {
        EXPECT_EQ(steps[k + 1].name, "BreakOff");
        EXPECT_EQ(steps[k + 2].args, (std::vector<int>{1, 0})); // the start code
        EXPECT_EQ(steps[k + 3].args[0], 512);
        EXPECT_GE(steps[k + 1].at - steps[k].at, std::chrono::microseconds(92));
        EXPECT_GE(steps[k + 2].at - steps[k + 1].at, std::chrono::microseconds(12));
        if (k + 4 < steps.size() && steps[k + 4].name == "BreakOn")
        {
            EXPECT_GE(steps[k + 4].at - steps[k + 3].at, std::chrono::milliseconds(30));
        }
    }
    EXPECT_GE(frames, 3);
}

TEST(Dmx, FramesSetMeanwhileAreNeverTorn)
{
    LineDouble line;
    DmxRig rig;
    rig.Trigger(1);
    std::string text;
    for (int frame = 0; line.Frames() < 12; ++frame)
    {
        text.assign(1024, "0123456789ABCDEF"[frame % 16]);
        rig.Slots(text);
    }
    rig.Trigger(2);
    std::lock_guard lock(line.shared->mutex);
    EXPECT_EQ(line.shared->tornFrames, 0);
}

TEST(Dmx, AFailedStepOrWriteReadsAsNotConnected)
{
    for (const char* step : {"Open", "Reset", "SetRate", "SetCharacteristics", "SetFlowControl"})
    {
        LineDouble line;
        line.shared->failAt = step;
        DmxRig rig;
        rig.Trigger(1);
        EXPECT_EQ(rig.Status(), "Not found or In Use") << step;
        EXPECT_FALSE(rig.c->GetLink().IsRunning());
    }
    for (const char* step : {"ClearRts", "Purge"}) // ignored, as on a pty
    {
        LineDouble line;
        line.shared->failAt = step;
        DmxRig rig;
        rig.Trigger(1);
        EXPECT_EQ(rig.Status(), "Connected") << step;
    }
    LineDouble line;
    line.shared->writesLeft = 3;
    DmxRig rig;
    rig.Trigger(1);
    EXPECT_EQ(rig.Status(), "Connected");
    ASSERT_TRUE(PumpUntil([&] { return !rig.c->GetLink().IsRunning(); }));
    EXPECT_EQ(rig.Status(), "Not Connected");
}
