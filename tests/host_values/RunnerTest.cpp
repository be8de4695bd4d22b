// The block runner and the host's position: while the transport plays, the runner advances the
// process-wide position (kind 2) sample by sample, both copies, with code and without it (a
// block whose code cannot run still moves time on), and raises its flag so the next
// notification reports it. Stream code reads the float copy through its fixed address, so the
// code of a sample sees the position of that sample, and every engine sees the same value. The
// sum over many samples is checked against Python adding the same doubles one by one.
#include "HostValuesTestSupport.h"
#include "engine/CSynthRooms.h"

#include "tests/streams/StreamsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace hostvaluestest;
using namespace streamstest;

namespace
{
// Per sample: the float copy of `kind`, read through its address, to the output cell.
std::vector<uint8_t> CodeReadingHostValue(int kind)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "movabs $0x%llx, %%rax\nmov (%%rax), %%eax\nmov %%eax, %d(%%rbp)\n",
                  static_cast<unsigned long long>(
                      reinterpret_cast<uintptr_t>(GetHostValueFloatAddress(kind))),
                  kOutputCell);
    return Assemble(text);
}

class HostPositionRunnerTest : public BinutilsTest
{
  protected:
    void SetUp() override
    {
        BinutilsTest::SetUp();
        NotifyHostValueListeners();
    }
    // Position `start`, one block of `frames`, then a notification; answers the calls.
    std::vector<Call> RunBlock(PluginEngine& p, double start, double beatsPerSample, int frames,
                               bool playing, std::vector<float>* samples = nullptr)
    {
        SetHostPpqPosition(start);
        NotifyHostValueListeners();
        std::vector<Call> log;
        RecordingListener listener("pos", &p.engine, &log, {kHostPpqPosition});
        CSynthRooms::Runner(p.engine).m_beatsPerSample = beatsPerSample;
        std::vector<std::vector<float>> out(1, std::vector<float>(std::max(frames, 1)));
        p.Block(out, frames, 0, true, playing);
        if (samples)
            *samples = out[0];
        NotifyHostValueListeners();
        return log;
    }
};

TEST_F(HostPositionRunnerTest, PlayingBlockAdvancesThePositionAndItsFlag)
{
    struct Case
    {
        const char* title;
        bool codeRuns;
        bool playing;
        int frames;
        double beatsPerSample;
        double after;
    };
    const Case cases[] = {
        {"code, playing", true, true, 8, 0.25, 4.0},
        {"code, stopped", true, false, 8, 0.25, 2.0},
        {"no code, playing", false, true, 8, 0.25, 4.0},
        {"no code, stopped", false, false, 8, 0.25, 2.0},
        {"playing at zero beats per sample", true, true, 8, 0.0, 2.0},
        {"empty block, playing", true, true, 0, 0.25, 2.0},
        {"empty block without code, playing", false, true, 0, 0.25, 2.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        PluginEngine p(CodeReadingHostValue(kHostPpqPosition));
        CSynthRooms::Runner(p.engine).m_streamCodeCrashed =
            !c.codeRuns; // an engine whose code may not run
        const std::vector<Call> calls = RunBlock(p, 2.0, c.beatsPerSample, c.frames, c.playing);
        EXPECT_EQ(GetHostValue(kHostPpqPosition), c.after);
        EXPECT_EQ(*GetHostValueFloatAddress(kHostPpqPosition), static_cast<float>(c.after));
        std::vector<Call> expected;
        if (c.after != 2.0)
            expected.push_back(
                {"pos", kHostPpqPosition, CSynthRooms::Core(p.engine).m_stampCounter});
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(HostPositionRunnerTest, CodeSeesThePositionOfEachSampleAndOtherEnginesSeeTheSame)
{
    PluginEngine first(CodeReadingHostValue(kHostPpqPosition));
    PluginEngine second(CodeReadingHostValue(kHostPpqPosition));
    std::vector<float> samples;
    RunBlock(first, 2.0, 0.25, 4, true, &samples);
    EXPECT_EQ(samples, (std::vector<float>{2.0f, 2.25f, 2.5f, 2.75f}));

    // The other engine, stopped, reads where the first left the position.
    std::vector<std::vector<float>> out(1, std::vector<float>(3));
    second.Block(out, 3, 0, true, false);
    EXPECT_EQ(out[0], std::vector<float>(3, 3.0f));

    // And every engine's listener hears of the host's changes, with one stamp.
    std::vector<Call> log;
    RecordingListener a("a", &first.engine, &log, {kHostTempo}),
        b("b", &second.engine, &log, {kHostTempo});
    SetHostTempo(GetHostValue(kHostTempo) + 1.0);
    NotifyHostValueListeners();
    const uint32_t stamp = CSynthRooms::Core(first.engine).m_stampCounter;
    EXPECT_EQ(log, (std::vector<Call>{{"a", kHostTempo, stamp}, {"b", kHostTempo, stamp}}));
}

TEST_F(HostPositionRunnerTest, PositionIsTheSampleBySampleSumWithAndWithoutCode)
{
    // 48000 Hz at 120 beats per minute: 120 / 2,880,000 beats per sample.
    const double beatsPerSample = 120.0 / (48000.0 * 60.0);
    constexpr int kFrames = 1000;
    auto python = kestrune::RunChildProcess(
        "/usr/bin/python3",
        {"-c", "import struct\nx = 0.1\nfor i in range(1000):\n    x += 120.0 / (48000.0 * 60.0)\n"
               "print(struct.unpack('<Q', struct.pack('<d', x))[0])\n"});
    ASSERT_EQ(python.exitCode, 0) << python.output;
    const uint64_t expected = std::stoull(python.output);
    for (bool codeRuns : {true, false})
    {
        SCOPED_TRACE(codeRuns);
        PluginEngine p(CodeReadingHostValue(kHostPpqPosition));
        CSynthRooms::Runner(p.engine).m_streamCodeCrashed = !codeRuns;
        RunBlock(p, 0.1, beatsPerSample, kFrames, true);
        EXPECT_EQ(DoubleBits(GetHostValue(kHostPpqPosition)), expected);
    }
}
} // namespace
