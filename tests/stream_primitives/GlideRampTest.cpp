// The glide and the ramp run as compiled code through the block runner, all four lanes,
// against the float32 models of tests/fixtures/stream/glide.py: steps, noise and bad values
// (NaN, infinities, negative and huge times and rates); a glide of 1000 samples passes 1 to
// 1.024 and then lands on exactly 1; a NaN target counts as changed, so the samples left start
// again at every 128th sample; the ramp at rate 0.5 gives 0, 0.25, 0.5, 0.75, 0 and restarts
// at a rising reset edge only.
#include "HistoryShapeTableSupport.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include "code/asm/CVar.h"
#include "engine/CSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace historytest;
using primtest::Harness;
using primtest::LaneSignals;

namespace
{
constexpr uint32_t kTrue = 0xFFFFFFFFu;

// Held values: each segment a random length of `minimum` to `maximum` samples.
std::vector<float> Steps(size_t samples, std::mt19937& random, const std::vector<float>& values,
                         int minimum, int maximum)
{
    std::uniform_int_distribution<int> length(minimum, maximum);
    std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
    std::vector<float> out;
    while (out.size() < samples)
    {
        const float v = values[pick(random)];
        for (int i = length(random); i > 0 && out.size() < samples; --i)
            out.push_back(v);
    }
    return out;
}

// glide.py's model of `model` over two feeds (written as raw files), with `extra` after them.
template <class A, class B>
std::vector<float> Model(const OracleFolder& folder, const char* model, const LaneSignals<A>& a,
                         const LaneSignals<B>& b, size_t samples,
                         std::vector<std::string> extra = {})
{
    WriteRaw(folder / "a.raw", Interleaved(a, samples));
    WriteRaw(folder / "b.raw", Interleaved(b, samples));
    std::vector<std::string> args{model, folder / "out.raw", folder / "a.raw", folder / "b.raw"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunOracle("glide.py", args);
    return ReadRaw<float>(folder / "out.raw");
}

TEST(StreamGlide, StepsNoiseAndBadValuesFollowTheModel)
{
    OracleFolder folder;
    constexpr size_t kSamples = 8000;
    std::mt19937 random(99);
    std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
    LaneSignals<float> target;
    LaneSignals<float> time;
    // Lane 0: slow steps at a glide of 1000; lane 1: noise at 200; lane 2: steps with NaN and
    // infinities at times that change too; lane 3: steps at times from -50 to 1e30.
    target[0] = Steps(kSamples, random, {-1.0f, 0.0f, 0.5f, 1.0f, 3.0f}, 200, 1500);
    time[0] = {1000.0f};
    for (size_t s = 0; s < kSamples; ++s)
        target[1].push_back(noise(random));
    time[1] = {200.0f};
    target[2] = Steps(kSamples, random, {0.25f, kNaN, -kInf, kInf, 2.0f}, 50, 700);
    time[2] = Steps(kSamples, random, {0.0f, 1.0f, 128.0f, 300.0f, kNaN}, 100, 900);
    target[3] = Steps(kSamples, random, {1.0f, -1.0f, 1e20f, -0.0f}, 100, 600);
    time[3] = Steps(kSamples, random, {-50.0f, 1e30f, 256.0f, kInf, 1024.0f}, 200, 1000);
    Harness h(kSamples);
    CInstStreamBase* glide = h.Add(533);
    ASSERT_NE(glide, nullptr);
    h.Feed(glide, 0, target);
    h.Feed(glide, 1, time);
    const int first = h.Engine().GetSampleCounter();
    h.Run(kSamples, 300);
    EXPECT_TRUE(SameLanes(Recorded(h, glide),
                          Model(folder, "glide", target, time, kSamples, {std::to_string(first)})));
}

TEST(StreamGlide, AThousandSamplesPassOneAndLandOnIt)
{
    OracleFolder folder;
    constexpr int kStep = 200; // seen at sample 256
    constexpr int kSamples = 2000;
    std::vector<float> step(kSamples, 1.0f);
    std::fill(step.begin(), step.begin() + kStep, 0.0f);
    Harness h(kSamples);
    CInstStreamBase* glide = h.Add(533);
    ASSERT_NE(glide, nullptr);
    // Lanes: 1000 samples, 1024 (a multiple of 128), 0 and 1 (jumps at the next 128th sample).
    const LaneSignals<float> time = {std::vector<float>{1000.0f}, std::vector<float>{1024.0f},
                                     std::vector<float>{0.0f}, std::vector<float>{1.0f}};
    h.Feed(glide, 0, primtest::Same(step));
    h.Feed(glide, 1, time);
    ASSERT_EQ(h.Engine().GetSampleCounter(), 0);
    h.Run(kSamples);
    const std::vector<float> out = Recorded(h, glide);
    EXPECT_TRUE(
        SameLanes(out, Model(folder, "glide", primtest::Same(step), time, kSamples, {"0"})));
    const auto at = [&](int sample, int lane)
    { return out[static_cast<size_t>(4 * sample + lane)]; };
    // Lane 0 rises by 0.001 a sample from 256, passes 1, reaches 1.024 at its 1024th sample
    // (1279) and is exactly 1 from the next multiple of 128 on.
    EXPECT_EQ(at(255, 0), 0.0f);
    EXPECT_NEAR(at(256, 0), 0.001f, 1e-7f);
    EXPECT_NEAR(at(1279, 0), 1.024f, 1e-4f);
    for (int s = 1280; s < kSamples; ++s)
        ASSERT_EQ(at(s, 0), 1.0f) << s;
    // Lane 1 ends on the target without passing it.
    for (int s = 0; s < kSamples; ++s)
        ASSERT_LE(at(s, 1), 1.0f + 1e-6f) << s;
    EXPECT_EQ(at(256 + 1024, 1), 1.0f);
    // Lanes 2 and 3 jump at 256.
    for (int lane : {2, 3})
    {
        EXPECT_EQ(at(255, lane), 0.0f);
        EXPECT_EQ(at(256, lane), 1.0f);
    }
}

// Each 128th sample that sees a NaN target starts the samples left again: the count stays at
// the glide time, where a target that does not change counts down to 1.
TEST(StreamGlide, ANaNTargetCountsAsChanged)
{
    Harness h(1024);
    CInstStreamBase* glide = h.Add(533);
    ASSERT_NE(glide, nullptr);
    h.Feed(glide, 0,
           {std::vector<float>{kNaN}, std::vector<float>{5.0f}, std::vector<float>{kNaN},
            std::vector<float>{5.0f}});
    h.Feed(glide, 1, primtest::Same(std::vector<float>{1000.0f}));
    h.Run(128 * 3 + 1);
    const CVar* cnt = glide->GetCode()->FindVariable("cnt");
    ASSERT_NE(cnt, nullptr);
    std::array<float, 4> lanes;
    std::memcpy(lanes.data(), h.Engine().GetMainSoundProcess()->GetDataMemory() + cnt->GetOffset(),
                sizeof lanes);
    EXPECT_EQ(lanes, (std::array<float, 4>{1000.0f, 1.0f, 1000.0f, 1.0f}));
    EXPECT_TRUE(std::isnan(h.Lanes(glide, 0, 128 * 3)[0]));
    EXPECT_EQ(h.Lanes(glide, 0, 128 * 3)[1], 5.0f);
}

TEST(StreamRamp, RatesAndResetEdgesFollowTheModel)
{
    OracleFolder folder;
    constexpr size_t kSamples = 6000;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.3f, 2.5f);
    std::bernoulli_distribution flip(0.02);
    LaneSignals<float> rate;
    LaneSignals<uint32_t> reset;
    // Lane 0: rate 0.5, no reset; lane 1: 0.013 with random reset runs; lane 2: noisy rates
    // with NaN, infinities and negative stretches; lane 3: rate 1 with the reset held on.
    rate[0] = {0.5f};
    rate[1] = {0.013f};
    uint32_t level = 0;
    for (size_t s = 0; s < kSamples; ++s)
    {
        if (flip(random))
            level = ~level;
        reset[1].push_back(level);
        rate[2].push_back(s % 997 == 3 ? kNaN : s % 1499 == 8 ? kInf : noise(random));
    }
    reset[2] = reset[1];
    rate[3] = {1.0f};
    reset[3] = {0, 0, 0, kTrue};
    Harness h(kSamples);
    CInstStreamBase* ramp = h.Add(32);
    ASSERT_NE(ramp, nullptr);
    h.Feed(ramp, 0, rate);
    h.FeedMask(ramp, 1, reset);
    h.Run(kSamples, 500);
    const std::vector<float> out = Recorded(h, ramp);
    EXPECT_TRUE(SameLanes(out, Model(folder, "ramp", rate, reset, kSamples)));
    const float quarters[] = {0.0f, 0.25f, 0.5f, 0.75f, 0.0f, 0.25f, 0.5f, 0.75f, 0.0f};
    for (size_t s = 0; s < std::size(quarters); ++s)
        EXPECT_EQ(out[4 * s], quarters[s]) << s;
    // The reset held on restarts lane 3 only where it turns on.
    EXPECT_EQ(out[4 * 3 + 3], 0.0f);
    EXPECT_EQ(out[4 * 4 + 3], 0.5f);
    EXPECT_EQ(out[4 * 5 + 3], 0.0f);
}
} // namespace
