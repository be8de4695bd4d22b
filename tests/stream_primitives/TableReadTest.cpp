// The wavetable oscillator runs as compiled code through the block runner, all four lanes,
// against the float32 model of tests/fixtures/stream/table_read.py (which takes the
// processor's own reciprocal estimates): f = 0.3 picks wave 3, 2.0 wave 0, 0 and NaN the even
// wave below the limit; without a block, or with one too small for a wave, the output holds;
// noise, bad frequencies, offsets and reset edges over blocks whose ends touch inaccessible
// pages, so that a read outside the block would fault.
#include "HistoryShapeTableSupport.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace historytest;
using primtest::Harness;
using primtest::LaneSignals;

namespace
{
constexpr int kTableRead = 1184;

// The processor's reciprocal estimates of four lanes at a time, as the code's rcpps gives them.
std::vector<float> Reciprocals(const std::vector<float>& interleaved)
{
    std::vector<float> r(interleaved.size());
    for (size_t i = 0; i + 4 <= interleaved.size(); i += 4)
        _mm_storeu_ps(&r[i], _mm_rcp_ps(_mm_loadu_ps(&interleaved[i])));
    return r;
}

// An oscillator with a memory source linked to input 0 (serving `block`, which may be null).
struct Oscillator
{
    explicit Oscillator(Harness& h, MemoryBlock* block)
    {
        osc = h.Add(kTableRead);
        source = h.Place(new TestMemSource(h.Root()));
        source->block = block;
        h.Connect(source, 0, osc, 0);
    }
    CInstStreamBase* osc;
    TestMemSource* source;
};

std::vector<float> Reference(const OracleFolder& folder, const GuardedBlock* block,
                             const LaneSignals<float>& freq, const LaneSignals<float>& offset,
                             const LaneSignals<uint32_t>& reset, size_t samples)
{
    std::string blockFile = "none";
    if (block)
    {
        blockFile = folder / "block.raw";
        WriteRaw(blockFile, std::vector<float>(block->Data(), block->Data() + block->Floats()));
    }
    const std::vector<float> f = Interleaved(freq, samples);
    WriteRaw(folder / "freq.raw", f);
    WriteRaw(folder / "offset.raw", Interleaved(offset, samples));
    WriteRaw(folder / "reset.raw", Interleaved(reset, samples));
    WriteRaw(folder / "rcp.raw", Reciprocals(f));
    RunOracle("table_read.py", {folder / "out.raw", blockFile, folder / "freq.raw",
                                folder / "offset.raw", folder / "reset.raw", folder / "rcp.raw"});
    return ReadRaw<float>(folder / "out.raw");
}

TEST(StreamTableRead, TheFrequencyPicksTheWave)
{
    OracleFolder folder;
    // 1024 waves of 2048 floats, every sample of wave j holding j.
    GuardedBlock waves(8388608);
    ASSERT_NE(waves.Data(), nullptr);
    for (size_t i = 0; i < waves.Floats(); ++i)
        waves.Data()[i] = static_cast<float>(i / 2048);
    MemoryBlock block = waves.Block();
    Harness h(64);
    Oscillator o(h, &block);
    ASSERT_NE(o.osc, nullptr);
    const LaneSignals<float> freq = {std::vector<float>{0.3f}, std::vector<float>{2.0f},
                                     std::vector<float>{0.0f}, std::vector<float>{kNaN}};
    h.Feed(o.osc, 1, freq);
    h.Run(40);
    // A NaN frequency also picks the wave below the limit, but from its first sample on its
    // phase is NaN, and so is what it reads.
    for (int s = 0; s < 40; ++s)
    {
        const std::array<float, 4> lanes = h.Lanes(o.osc, 0, s);
        ASSERT_EQ(std::vector<float>(lanes.begin(), lanes.begin() + 3),
                  (std::vector<float>{3.0f, 0.0f, 1022.0f}))
            << s;
        if (s == 0)
            ASSERT_EQ(lanes[3], 1022.0f);
        else
            ASSERT_TRUE(std::isnan(lanes[3])) << s;
    }
    EXPECT_TRUE(SameLanes(Recorded(h, o.osc), Reference(folder, &waves, freq, {}, {}, 40)));
}

// A ramp in every wave shows the phase: it advances by f / 2 cycles a sample from 0, and an
// offset of 0.25 cycles reads 512 samples further on.
TEST(StreamTableRead, ThePhaseAdvancesByHalfTheFrequency)
{
    OracleFolder folder;
    GuardedBlock waves(8388608);
    ASSERT_NE(waves.Data(), nullptr);
    for (size_t i = 0; i < waves.Floats(); ++i)
        waves.Data()[i] = static_cast<float>(i % 2048);
    MemoryBlock block = waves.Block();
    Harness h(64);
    Oscillator o(h, &block);
    const LaneSignals<float> freq = primtest::Same(std::vector<float>{0.3f});
    const LaneSignals<float> offset = {std::vector<float>{0.0f}, std::vector<float>{0.25f},
                                       std::vector<float>{-0.5f}, std::vector<float>{3.75f}};
    h.Feed(o.osc, 1, freq);
    h.Feed(o.osc, 2, offset);
    h.Run(20);
    EXPECT_TRUE(SameLanes(Recorded(h, o.osc), Reference(folder, &waves, freq, offset, {}, 20)));
    // Sample 0 reads half a sample after phase 0 (and 0.25 cycles = 512 samples later).
    EXPECT_EQ(h.Lanes(o.osc, 0, 0)[0], 0.5f);
    EXPECT_EQ(h.Lanes(o.osc, 0, 0)[1], 512.5f);
    // Sample 2: phase 0.3 of 2048 samples.
    EXPECT_NEAR(h.Lanes(o.osc, 0, 2)[0], 0.3f * 2048.0f + 0.5f, 0.01f);
}

TEST(StreamTableRead, WithoutABlockTheOutputHolds)
{
    GuardedBlock waves(8192);
    ASSERT_NE(waves.Data(), nullptr);
    for (size_t i = 0; i < waves.Floats(); ++i)
        waves.Data()[i] = 1.0f + static_cast<float>(i);
    MemoryBlock block = waves.Block();
    MemoryBlock tooSmall{waves.Data(), 4, 1}; // one float: no wave fits
    Harness h(256);
    Oscillator o(h, nullptr);
    h.Feed(o.osc, 1, primtest::Same(std::vector<float>{0.01f}));
    h.Run(50);
    for (int s = 0; s < 50; ++s)
        ASSERT_EQ(h.Lanes(o.osc, 0, s), (std::array<float, 4>{})) << s;
    o.source->block = &block;
    o.source->Fire();
    h.Run(50);
    const std::array<float, 4> last = h.Lanes(o.osc, 0, 99);
    EXPECT_NE(last, (std::array<float, 4>{}));
    EXPECT_NE(h.Lanes(o.osc, 0, 98), last); // the phase moves
    for (MemoryBlock* gone : {static_cast<MemoryBlock*>(nullptr), &tooSmall})
    {
        o.source->block = gone;
        o.source->Fire();
        h.Run(50);
    }
    for (int s = 100; s < 200; ++s)
        ASSERT_EQ(h.Lanes(o.osc, 0, s), last) << s;
    // A rebuild binds the record again and starts a new data memory: the block too small for
    // a wave still counts as none, so the output holds the new memory's 0 (its one float, 1,
    // is never read).
    h.Recompile();
    h.Run(20);
    for (int s = 200; s < 220; ++s)
        ASSERT_EQ(h.Lanes(o.osc, 0, s), (std::array<float, 4>{})) << s;
}

TEST(StreamTableRead, NoiseAndBadInputsStayInsideTheBlock)
{
    OracleFolder folder;
    constexpr size_t kSamples = 4000;
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_real_distribution<float> frequency(0.0005f, 2.0f);
    std::uniform_real_distribution<float> phase(-3.0f, 3.0f);
    std::bernoulli_distribution flip(0.05);
    const float badFrequencies[] = {kNaN, kInf, -kInf, 0.0f, -0.3f, 1e30f, 1e-30f, -1e-30f};
    const float badOffsets[] = {kNaN, 1e10f, -1e10f, kInf, 3e9f};
    // 32 waves of 64 floats, a power of two; 96 waves of 192, not one.
    for (size_t bytes : {size_t(8192), size_t(73728)})
    {
        SCOPED_TRACE(bytes);
        GuardedBlock waves(bytes);
        ASSERT_NE(waves.Data(), nullptr);
        for (size_t i = 0; i < waves.Floats(); ++i)
            waves.Data()[i] = value(random);
        MemoryBlock block = waves.Block();
        LaneSignals<float> freq;
        LaneSignals<float> offset;
        LaneSignals<uint32_t> reset;
        uint32_t level = 0;
        for (size_t s = 0; s < kSamples; ++s)
        {
            if (flip(random))
                level = ~level;
            for (size_t k = 0; k < 4; ++k)
            {
                const bool bad = (s + 7 * k) % 61 == 0;
                freq[k].push_back(bad ? badFrequencies[(s / 61 + k) % std::size(badFrequencies)]
                                      : frequency(random));
                offset[k].push_back((s + 3 * k) % 89 == 0
                                        ? badOffsets[(s / 89 + k) % std::size(badOffsets)]
                                        : phase(random));
                reset[k].push_back(k == 2 ? ~level : level);
            }
        }
        Harness h(kSamples);
        Oscillator o(h, &block);
        h.Feed(o.osc, 1, freq);
        h.Feed(o.osc, 2, offset);
        h.FeedMask(o.osc, 3, reset);
        h.Run(kSamples, 256);
        EXPECT_TRUE(SameLanes(Recorded(h, o.osc),
                              Reference(folder, &waves, freq, offset, reset, kSamples)));
    }
}
} // namespace
