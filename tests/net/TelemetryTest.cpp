// The telemetry component against a Python writer of the published layout in POSIX shared
// memory (tests/fixtures/net/telemetry_writer.py): the text of every variable, the first
// text after an enable being the old one, the worker ending by itself when the connected bit
// clears or the writer stops for 30 s (of an injected clock), one worker for two enables, and
// hostile headers that never make a read leave the mapping, and variable headers whose values
// lie outside the data buffer being left out of the text.
#include "components/net/CInstRacing.h"
#include "components/net/TelemetryReader.h"
#include "engine/ComponentFactory.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TelemetryObject.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace modeltest;
using namespace nettest;

namespace
{
std::atomic<int64_t> g_now{0};
int64_t FakeNow()
{
    return g_now.load();
}

// Keeps every text that output 1 announces.
class TextSink : public CInst
{
  public:
    explicit TextSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kString, 0, 3);
    }
    void L2R_TriggerId(uint32_t stamp, int) override
    {
        texts.push_back(m_inputs[0]->R2L_GetString(stamp).Str());
    }
    std::vector<std::string> texts;
};

struct Writer
{
    Writer()
        : name("kt-telemetry-" + std::to_string(getpid())),
          process({"/usr/bin/python3", std::string(KESTRUNE_FIXTURES) + "/net/telemetry_writer.py",
                   name})
    {
        std::string line;
        ready = process.ReadLine(&line) && line == "ready";
        kestrune::TelemetryReader::SetObjectName("/" + name);
    }
    // The publisher is killed, not asked to end, so its object is taken away here: left in
    // /dev/shm, every run of the tests would add one.
    ~Writer()
    {
        kestrune::TelemetryReader::SetObjectName("/IRSDKMemMapFileName");
        shm_unlink(("/" + name).c_str());
    }
    std::string name;
    SpawnedProcess process;
    bool ready = false;
};

struct RacingRig
{
    RacingRig() : racing(static_cast<CInstRacing*>(CreateComponent(t.root, 1090, &t.engine, 0, 0)))
    {
        Place(t.root, racing);
        enable = Place(t.root, new TestSource(t.root, kBoolean));
        Wire(t.root, enable, 0, racing, 0);
        sink = Place(t.root, new TextSink(t.root));
        Wire(t.root, racing, 1, sink, 0);
    }
    void Enable(bool on)
    {
        enable->b = on;
        racing->L2R_TriggerId(t.engine.NewStamp(), 0);
    }
    TestEngine t;
    CInstRacing* racing;
    TestSource* enable;
    TextSink* sink;
};

const char kFull[] =
    "{\r\n\"Speed\"=>3.14,\r\n\"Flags\"=>0x00000005,\r\n\"Arr\"=>[1, 2, 3]\r\n}\r\n";
} // namespace

TEST_F(NetTest, TelemetryTextListsEveryVariableAfterTheOldText)
{
    Writer writer;
    ASSERT_TRUE(writer.ready);
    RacingRig r;
    r.Enable(true);
    r.Enable(true); // one worker
    ASSERT_TRUE(PumpUntil([&] { return r.racing->m_text == kFull; })) << r.racing->m_text.Str();
    EXPECT_TRUE(r.racing->m_connected);
    ASSERT_FALSE(r.sink->texts.empty());
    EXPECT_EQ(r.sink->texts.front(), ""); // the first text after an enable is the old one
    writer.process.WriteLine("novars");
    ASSERT_TRUE(PumpUntil([&] { return r.racing->m_text == "{\r\n\r\n}\r\n"; }));
    writer.process.WriteLine("hostile"); // stays inside the mapping (ASan)
    ASSERT_TRUE(PumpUntil([&] { return r.racing->m_text == "{\r\n\r\n}\r\n"; }));
    writer.process.WriteLine("clear freeze"); // a simulator that goes away
    ASSERT_TRUE(PumpUntil([&] { return !r.racing->m_connected && !r.racing->IsWorkerRunning(); }));
    r.Enable(false);
    r.Enable(true); // a new rising enable starts again; the bit stays clear, so it ends again
    ASSERT_TRUE(PumpUntil([&] { return !r.racing->IsWorkerRunning(); }));
    EXPECT_FALSE(r.racing->m_connected);
}

TEST_F(NetTest, TelemetryFromAStoppedWriterDropsAfterThirtySeconds)
{
    Writer writer;
    ASSERT_TRUE(writer.ready);
    g_now = 1000;
    kestrune::TelemetryReader::SetClock(FakeNow);
    RacingRig r;
    r.Enable(true);
    ASSERT_TRUE(PumpUntil([&] { return r.racing->m_text == kFull; }));
    writer.process.WriteLine("freeze");
    // Let the worker take the last tick written before the freeze, at the clock as it stands.
    for (int i = 0; i < 50; ++i)
    {
        GetSyncEventQueue().DispatchAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_now += 29000;
    GetSyncEventQueue().DispatchAll();
    EXPECT_TRUE(r.racing->IsWorkerRunning());
    g_now += 2000;
    ASSERT_TRUE(PumpUntil([&] { return !r.racing->m_connected; }));
    kestrune::TelemetryReader::SetClock(nullptr);
}

TEST_F(NetTest, WithoutASimulatorTheWorkerEndsAtOnce)
{
    kestrune::TelemetryReader::SetObjectName("/kt-nobody-" + std::to_string(getpid()));
    RacingRig r;
    r.Enable(true);
    ASSERT_TRUE(PumpUntil([&] { return !r.racing->IsWorkerRunning(); }));
    EXPECT_FALSE(r.racing->m_connected);
    EXPECT_TRUE(r.sink->texts.empty());
    kestrune::TelemetryReader::SetObjectName("/IRSDKMemMapFileName");
}

// One variable header over a 4-byte data buffer "abcd" (no terminating zero): a text reads
// exactly its count of characters from its offset, any value outside the buffer is left out
// (the name stays).
TEST(TelemetryText, ValuesOutsideTheBufferAreLeftOut)
{
    struct Case
    {
        int32_t type, offset, count;
        const char* value;
    };
    const Case cases[] = {
        {0, 0, 4, "abcd"},      {0, 1, 2, "bc"},       {0, 4, 0, ""}, {0, 1, -1, ""},
        {0, 0, -1, ""},         {0, 2, INT32_MIN, ""}, {0, 1, 4, ""}, {1, 3, 1, "100"},
        {2, 0, 0x7fffffff, ""}, {5, -8, 1, ""},        {9, 0, 1, ""},
    };
    for (const Case& c : cases)
    {
        constexpr size_t kVariableAt = 112, kBufferAt = kVariableAt + 144;
        std::vector<uint8_t> object(kBufferAt + 4, 0);
        auto put = [&](size_t at, int32_t value) { std::memcpy(&object[at], &value, 4); };
        put(4, 1);            // connected
        put(24, 1);           // one variable
        put(28, kVariableAt); // its header
        put(32, 1);           // one buffer
        put(36, 4);           // of 4 bytes
        put(48, 1);           // tick
        put(52, int32_t(kBufferAt));
        put(kVariableAt, c.type);
        put(kVariableAt + 4, c.offset);
        put(kVariableAt + 8, c.count);
        std::memcpy(&object[kVariableAt + 16], "T", 1);
        std::memcpy(&object[kBufferAt], "abcd", 4);
        const TelemetryObject shared(object.data(), object.size());
        kestrune::TelemetryReader reader;
        std::vector<uint8_t> data(4);
        kestrune::TelemetryHeader header;
        ASSERT_TRUE(reader.WaitForData(0, &data));
        ASSERT_TRUE(reader.GetHeader(&header));
        EXPECT_EQ(kestrune::FormatTelemetryText(reader, &header, &data).Str(),
                  std::string("{\r\n\"T\"=>") + c.value + "\r\n}\r\n")
            << "type " << c.type << " offset " << c.offset << " count " << c.count;
    }
}
