// Host blocks through the engine: the sample counter drops back by exactly 10^9 once it passed
// it, a silent block writes exact zeros over its own frames only and runs no code, adding
// blocks sum, a block of 0 frames runs nothing but is still announced, the plugin inputs get
// their samples, the frame position advances while playing, every sample of a block counts
// wherever its events fall, and the voice release and the batch preset-change bracket do what
// the host and the voices rely on.
#include "StreamsTestSupport.h"
#include "engine/CSynthRooms.h"
#include "engine/CTimedEventBase.h"
#include "engine/TimedEventScheduler.h"

#include "engine/HostValues.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace streamstest;

namespace
{
const char kCounterToOutput[] = "mov %ecx, 4272(%rbp)\nincl 4288(%rbp)";
const char kOneToOutput[] = "movl $0x3f800000, 4272(%rbp)\nincl 4288(%rbp)";
// The frame position cell as the code sees it, copied to the output.
const char kFramePositionToOutput[] = "mov 4160(%rbp), %eax\nmov %eax, 4272(%rbp)";

using BlockTest = BinutilsTest;

TEST_F(BlockTest, SampleCounterDropsBackByExactlyOneBillionAfterPassingIt)
{
    struct Case
    {
        int32_t start;
        int frames;
        int32_t after;
    };
    for (const Case c :
         {Case{999999990, 10, 1000000000}, Case{999999990, 11, 1}, Case{999999999, 64, 63}})
    {
        SCOPED_TRACE(c.start);
        PluginEngine p(Assemble(kCounterToOutput));
        CSynthRooms::Runner(p.engine).m_sampleCounter = c.start;
        std::vector<std::vector<float>> out(1, std::vector<float>(64));
        p.Block(out, c.frames, 0);
        // Inside the block the code sees the counter run on past 10^9.
        for (int j = 0; j < c.frames; ++j)
            EXPECT_EQ(FloatBits(out[0][j]), c.start + j) << j;
        EXPECT_EQ(CSynthRooms::Runner(p.engine).m_sampleCounter, c.after);
    }
}

TEST_F(BlockTest, SilentBlockWritesZerosOverItsOwnFramesAndRunsNoCode)
{
    PluginEngine p(Assemble(kOneToOutput));
    FakeOutput second;
    p.engine.AddVstOutput(&second);
    p.engine.CompilePluginStreams(false);
    CSynthRooms::Runner(p.engine).m_silenced = true;
    std::vector<std::vector<float>> out(2, std::vector<float>(32, 3.0f));
    p.Block(out, 8, 12);
    for (const auto& buffer : out)
        for (int j = 0; j < 32; ++j)
            EXPECT_EQ(buffer[j], j >= 12 && j < 20 ? 0.0f : 3.0f) << j;
    EXPECT_EQ(DataCell<int32_t>(p.engine, 4288), 0); // no code ran
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_sampleCounter, 0);
    // Adding silence leaves the host's mix as it is.
    std::vector<std::vector<float>> mix(2, std::vector<float>(8, 3.0f));
    p.Block(mix, 8, 0, false);
    EXPECT_EQ(mix[0], std::vector<float>(8, 3.0f));
    p.engine.RemoveVstOutput(&second);
}

TEST_F(BlockTest, AddingBlocksSumTheirResults)
{
    PluginEngine p(Assemble(kOneToOutput));
    std::vector<std::vector<float>> out(1, std::vector<float>(16, 0.5f));
    p.Block(out, 16, 0, false);
    p.Block(out, 16, 0, false);
    EXPECT_EQ(out[0], std::vector<float>(16, 2.5f));
}

TEST_F(BlockTest, EveryOutputGetsItsOwnCellFourAtATimeAndThenOneAtATime)
{
    // Seven outputs; output i reads the cell at 4272 + 128 i, where the code stores i + 1.
    constexpr int kOutputs = 7;
    std::string text;
    for (int i = 0; i < kOutputs; ++i)
        text += "movl $" + std::to_string(FloatBits(static_cast<float>(i + 1))) + ", " +
                std::to_string(kOutputCell + kReserved * i) + "(%rbp)\n";
    PluginEngine p(Assemble(text));
    FakeOutput more[kOutputs - 1];
    for (int i = 1; i < kOutputs; ++i)
    {
        more[i - 1].dataOffset = kOutputCell + kReserved * i;
        p.engine.AddVstOutput(&more[i - 1]);
    }
    p.engine.CompilePluginStreams(false);
    for (bool replace : {true, false})
    {
        SCOPED_TRACE(replace);
        std::vector<std::vector<float>> out(kOutputs, std::vector<float>(8, 0.5f));
        p.Block(out, 5, 2, replace);
        for (int i = 0; i < kOutputs; ++i)
            for (int j = 0; j < 8; ++j)
                EXPECT_EQ(out[i][j], j < 2 || j >= 7
                                         ? 0.5f
                                         : (replace ? 0.0f : 0.5f) + static_cast<float>(i + 1))
                    << i << "," << j;
    }
    for (FakeOutput& output : more)
        p.engine.RemoveVstOutput(&output);
}

TEST_F(BlockTest, ZeroFramesRunNoCodeButAreAnnounced)
{
    PluginEngine p(Assemble(kOneToOutput));
    FakeBufferedInput buffered(&p.engine);
    FakeEndPoint endPoint(&p.engine);
    std::vector<std::vector<float>> out(1, std::vector<float>(4, 9.0f));
    p.Block(out, 0, 0);
    EXPECT_EQ(out[0], std::vector<float>(4, 9.0f));
    EXPECT_EQ(DataCell<int32_t>(p.engine, 4288), 0);
    EXPECT_EQ(buffered.blockStarts, std::vector<int>{0});
    EXPECT_EQ(endPoint.blockEnds, std::vector<int>{0});
}

TEST_F(BlockTest, PluginInputsGetTheirSamplesFromTheBlockOffset)
{
    PluginEngine p;
    FakeInput first, second;
    p.engine.AddVstInput(&first);
    p.engine.AddVstInput(&second);
    std::vector<float> a(16), b(16);
    for (int i = 0; i < 16; ++i)
    {
        a[i] = static_cast<float>(i);
        b[i] = static_cast<float>(100 + i);
    }
    float* inputs[] = {a.data(), b.data()};
    std::vector<float> o(16);
    float* outputs[] = {o.data()};
    p.engine.ProcessBlock(inputs, outputs, 4, 6, false, true);
    EXPECT_EQ(first.received, (std::vector<float>{6, 7, 8, 9}));
    EXPECT_EQ(second.received, (std::vector<float>{106, 107, 108, 109}));
    p.engine.RemoveVstInput(&first);
    p.engine.RemoveVstInput(&second);
}

TEST_F(BlockTest, FramePositionAndQuarterNotesAdvanceOnlyWhilePlaying)
{
    PluginEngine p(Assemble(kFramePositionToOutput));
    CSynthRooms::Runner(p.engine).m_framePosition = 1000;
    CSynthRooms::Runner(p.engine).m_beatsPerSample = 0.25;
    SetHostPpqPosition(0.0);
    std::vector<std::vector<float>> out(1, std::vector<float>(4));
    p.Block(out, 4, 0, true, true);
    EXPECT_EQ(out[0], (std::vector<float>{1000, 1001, 1002, 1003}));
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_framePosition, 1004);
    EXPECT_EQ(GetHostValue(kHostPpqPosition), 1.0);
    p.Block(out, 4, 0, true, false);
    EXPECT_EQ(out[0], (std::vector<float>{1004, 1004, 1004, 1004}));
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_framePosition, 1004);
    EXPECT_EQ(GetHostValue(kHostPpqPosition), 1.0);
}

TEST_F(BlockTest, VoicesAreReleasedOnceUntilTheFlagIsCleared)
{
    // The initialisation code counts its runs.
    PluginEngine p({}, Assemble("incl 4288(%rbp)"));
    FakePolyStart start(&p.engine);
    const int initRuns = DataCell<int32_t>(p.engine, 4288);
    EXPECT_EQ(initRuns, 1); // once after the compile
    EXPECT_TRUE(p.engine.ReleaseAllVoices());
    EXPECT_FALSE(p.engine.ReleaseAllVoices());
    EXPECT_EQ(start.releases, 1);
    EXPECT_EQ(DataCell<int32_t>(p.engine, 4288), 2);
    EXPECT_EQ(p.output.initLanes.size(), 8u); // the compile's lanes and the release's
    p.engine.ClearSilencedFlag();
    EXPECT_TRUE(p.engine.ReleaseAllVoices());
    EXPECT_EQ(start.releases, 2);
}

TEST_F(BlockTest, EditorRunsNoStreamCodeWhileAnyCrashIsOnRecord)
{
    PluginEngine p(Assemble(kOneToOutput));
    RecordStreamCodeCrash(&p, 16, &p); // another engine's crash
    std::vector<std::vector<float>> out(1, std::vector<float>(4, 7.0f));
    p.Block(out, 4, 0); // the plugin runs its own code regardless
    EXPECT_EQ(DataCell<int32_t>(p.engine, 4288), 4);
    SetRunMode(kRunModeEditor);
    p.Block(out, 4, 0);
    SetRunMode(kRunModePlugin);
    EXPECT_EQ(DataCell<int32_t>(p.engine, 4288), 4);
    EXPECT_EQ(out[0], std::vector<float>(4, 0.0f));
    EXPECT_FALSE(CSynthRooms::Runner(p.engine).m_streamCodeCrashed);
}

std::vector<int32_t> g_requests;
intptr_t RecordRequest(void*, int32_t request, void*)
{
    g_requests.push_back(request);
    return 0;
}

TEST_F(BlockTest, PresetChangeBracketSilencesHoldsRebuildsAndRelinksAfterwards)
{
    PluginEngine p(Assemble(kOneToOutput));
    FakePolyStart start(&p.engine);
    g_requests.clear();
    CSynthRooms::Runner(p.engine).m_pHostCallback = &RecordRequest;
    const size_t compiles = p.output.ownCalls.size();

    p.engine.BeginPresetChange(false, true, true);
    EXPECT_TRUE(p.engine.IsSilenced());
    EXPECT_EQ(start.releases, 1);
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_presetChangeCount, 1);
    p.engine.RebuildStreams(true); // held back
    EXPECT_EQ(p.output.ownCalls.size(), compiles);
    std::vector<std::vector<float>> out(1, std::vector<float>(4, 7.0f));
    p.Block(out, 4, 0);
    EXPECT_EQ(out[0], std::vector<float>(4, 0.0f));

    p.engine.EndPresetChange(true, false, false);
    EXPECT_FALSE(p.engine.IsSilenced());
    EXPECT_FALSE(CSynthRooms::Runner(p.engine).m_noRebuild);
    EXPECT_EQ(p.output.ownCalls.size(), compiles + 4); // relinked with a new stamp
    EXPECT_EQ(g_requests, (std::vector<int32_t>{5, 0, 6}));
    p.Block(out, 4, 0);
    EXPECT_EQ(out[0], std::vector<float>(4, 1.0f));

    // A batch that is not applied takes its count back.
    p.engine.BeginPresetChange(false, false, false);
    p.engine.EndPresetChange(false, false, false);
    EXPECT_EQ(CSynthRooms::Runner(p.engine).m_presetChangeCount, 1);
    EXPECT_EQ(p.engine.GetHoldRedrawCount(), 0);
}

// What the engine's counters and the scheduler's time were when an event was delivered.
struct Counters
{
    int32_t sampleCounter = -1, framePosition = -1;
    double quarterNotes = -1, time = -1;
    bool operator==(const Counters&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Counters& c)
    {
        return os << "counter " << c.sampleCounter << ", frame " << c.framePosition
                  << ", quarter notes " << c.quarterNotes << ", time " << c.time * 44100.0
                  << " samples";
    }
};

Counters Read(const CSynth& engine)
{
    return {CSynthRooms::Runner(engine).m_sampleCounter,
            CSynthRooms::Runner(engine).m_framePosition, GetHostValue(kHostPpqPosition),
            engine.GetScheduler()->GetTime()};
}

class CountersEvent : public CTimedEventBase
{
  public:
    CountersEvent(const CSynth& engine, double time, Counters* seen)
        : CTimedEventBase(kTimedEventTrigger, time), m_engine(engine), m_seen(seen)
    {
    }
    void Deliver() override { *m_seen = Read(m_engine); }

  private:
    const CSynth& m_engine;
    Counters* m_seen;
};

// Every sample of a playing block advances the sample counter, the frame position and the
// host's quarter notes, and an event due at sample k of the block sees k samples passed: the
// same whether the code runs per sample, does nothing per sample, or cannot run at all (a
// per-sample buffer that is not executable: the block is silent but its time goes on).
// Numbers by hand: 16 samples from counter 0, frame 0 and 2.0 quarter notes at 0.25 per sample.
TEST_F(BlockTest, EverySampleOfABlockCountsWhereverItsEventsFall)
{
    enum Code
    {
        kPerSample,
        kIdle,
        kNotRunnable
    };
    struct Case
    {
        const char* title;
        Code code;
        int eventFrame;
    };
    const Case cases[] = {
        {"per-sample code, event at frame 0", kPerSample, 0},
        {"per-sample code, event at frame 5", kPerSample, 5},
        {"idle code, event at frame 5", kIdle, 5},
        {"no runnable code, event at frame 0", kNotRunnable, 0},
        {"no runnable code, event at frame 5", kNotRunnable, 5},
        {"no runnable code, event at the last frame", kNotRunnable, 15},
    };
    constexpr int kFrames = 16;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        PluginEngine p(c.code == kIdle ? std::vector<uint8_t>{} : Assemble("nop"));
        if (c.code == kNotRunnable)
            ASSERT_TRUE(CSynthRooms::Runner(p.engine).m_pStreamCode->MakeWritable());
        ASSERT_EQ(p.engine.HasStreamCode(), c.code != kNotRunnable);
        ASSERT_EQ(p.engine.IsStreamCodeIdle(), c.code == kIdle);
        // Held across the block so that the scheduler's clock pass cannot move time meanwhile.
        EngineLock lock;
        CSynthRooms::Runner(p.engine).m_beatsPerSample = 0.25;
        SetHostPpqPosition(2.0);
        const double step = 1.0 / static_cast<double>(p.engine.GetSampleRate());
        const double t0 = p.engine.GetScheduler()->GetTime();
        Counters seen;
        p.engine.PostTimedEvent(new CountersEvent(p.engine, t0 + c.eventFrame * step, &seen));
        std::vector<std::vector<float>> out(1, std::vector<float>(kFrames, 3.0f));
        p.Block(out, kFrames, 0, true, true);
        const int k = c.eventFrame;
        EXPECT_EQ(seen, (Counters{k, k, 2.0 + 0.25 * k, t0 + k * step}));
        EXPECT_EQ(Read(p.engine), (Counters{kFrames, kFrames, 6.0, t0 + kFrames * step}));
        if (c.code == kNotRunnable)
            EXPECT_EQ(out[0], std::vector<float>(kFrames, 0.0f));
    }
}
} // namespace

// Code that does nothing per sample (nothing between the glue) runs no per-sample loop: the
// block leaves what the loop leaves around code that writes nothing (a nop, run by the
// trampoline): every output's cell, set by the initialisation code, stored or added; the
// sample counter across its drop at 10^9; the frame position, with its float in the data
// memory, wrapping at 2^31; and the host's quarter notes, bit for bit.
TEST_F(BlockTest, CodeThatDoesNothingPerSampleLeavesWhatTheLoopLeaves)
{
    const std::vector<uint8_t> init = Assemble("movl $0x3fc00000, 4272(%rbp)"); // 1.5f
    PluginEngine idle({}, init);
    PluginEngine looping(Assemble("nop"), init);
    ASSERT_TRUE(idle.engine.IsStreamCodeIdle());
    ASSERT_FALSE(looping.engine.IsStreamCodeIdle());
    struct Case
    {
        bool replace, playing;
        int32_t counter, framePosition;
        double quarterNotes, beatsPerSample;
    };
    const double bps = 120.0 / (48000.0 * 60.0);
    const Case cases[] = {
        {true, false, 0, 0, 0.0, bps},
        {false, true, 999999900, 1000, 0.1, bps},
        {true, true, 5, 2147483600, 7.99999, bps}, // the position wraps, the beats pass 8
        {false, true, 0, -300, -0.003, bps},       // before the song's start
        {true, true, 0, 0, 1.0, 0.0},
        {false, false, 7, 40, 2.5, bps},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.replace << c.playing << " " << c.counter);
        struct Result
        {
            std::vector<std::vector<float>> out;
            int32_t counter, framePosition;
            float framePositionCell;
            uint64_t quarterNotes;
            float quarterNotesFloat;
        };
        auto run = [&](PluginEngine& p)
        {
            EngineStreamRunner& runner = CSynthRooms::Runner(p.engine);
            runner.m_sampleCounter = c.counter;
            runner.m_framePosition = c.framePosition;
            runner.m_beatsPerSample = c.beatsPerSample;
            SetHostPpqPosition(c.quarterNotes);
            NotifyHostValueListeners();
            Result r{std::vector<std::vector<float>>(1, std::vector<float>(300, 0.25f))};
            for (int frames : {256, 1, 37})
                p.Block(r.out, frames, 3, c.replace, c.playing);
            r.counter = runner.m_sampleCounter;
            r.framePosition = runner.m_framePosition;
            r.framePositionCell = DataCell<float>(p.engine, KT_FRAME_POS_OFFSET);
            std::memcpy(&r.quarterNotes, GetHostValueDoubleAddress(kHostPpqPosition), 8);
            r.quarterNotesFloat = *GetHostValueFloatAddress(kHostPpqPosition);
            return r;
        };
        const Result expected = run(looping), got = run(idle);
        EXPECT_EQ(got.out, expected.out);
        EXPECT_EQ(got.counter, expected.counter);
        EXPECT_EQ(got.framePosition, expected.framePosition);
        EXPECT_EQ(FloatBits(got.framePositionCell), FloatBits(expected.framePositionCell));
        EXPECT_EQ(got.quarterNotes, expected.quarterNotes);
        EXPECT_EQ(FloatBits(got.quarterNotesFloat), FloatBits(expected.quarterNotesFloat));
        EXPECT_EQ(got.out[0][3], c.replace ? 1.5f : 4.75f); // all three blocks start there
    }
}
