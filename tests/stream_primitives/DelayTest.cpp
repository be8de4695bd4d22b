// The delay lines, one-sample delays and sample counters, float and double, run as compiled
// code through the block runner, all four lanes, against the numpy references of
// tests/fixtures/stream/delays.py:
// - an impulse in every lane (at a different sample each) comes out n + 1 samples later, n
//   clamped to 1..262143, 40 while the integer input was never read;
// - noise through a delay, a new delay clearing the ring, and feedback loops through a
//   one-sample delay and through a delay line;
// - the counters count from 0 after a reset, the float one stops at 16777216 and the double
//   one counts on exactly.
#include "HistoryShapeTableSupport.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include "components/stream/primitives/CInstStreamDelay.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace historytest;
using primtest::Harness;
using primtest::LaneSignals;

namespace
{
template <class T> struct Precision;
template <> struct Precision<float>
{
    static constexpr int kDelay = 77;
    static constexpr int kSample = 30;
    static constexpr int kCounter = 343;
    static constexpr int kAdd = 15;
    static constexpr const char* kName = "f32";
};
template <> struct Precision<double>
{
    static constexpr int kDelay = 1141;
    static constexpr int kSample = 1143;
    static constexpr int kCounter = 1144;
    static constexpr int kAdd = 522;
    static constexpr const char* kName = "f64";
};

template <class T> void FeedLanes(Harness& h, CInst* c, int input, const LaneSignals<T>& lanes)
{
    if constexpr (sizeof(T) == 8)
        h.FeedDouble(c, input, lanes);
    else
        h.Feed(c, input, lanes);
}

template <class T>
std::vector<T> Reference(const OracleFolder& folder, const std::string& model,
                         std::vector<std::string> args, const std::vector<T>& input)
{
    const std::string in = folder / "in.raw";
    const std::string out = folder / "out.raw";
    WriteRaw(in, input);
    std::vector<std::string> all{model, Precision<T>::kName, out};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(in);
    RunOracle("delays.py", all);
    return ReadRaw<T>(out);
}

template <class T> LaneSignals<T> Noise(size_t samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<T> value(T(-1), T(1));
    LaneSignals<T> lanes;
    for (auto& lane : lanes)
        for (size_t s = 0; s < samples; ++s)
            lane.push_back(value(random));
    return lanes;
}

// A delay input (an Int event source) linked to input 1 and sent, unless `n` is "none".
modeltest::TestSource* SetDelay(Harness& h, CInst* delay, const std::string& n)
{
    if (n == "none")
        return nullptr;
    modeltest::TestSource* source = h.EventSource(delay, 1);
    source->i = static_cast<int>(std::stoll(n));
    source->Fire();
    return source;
}

// Every test in both precisions.
template <class T> class StreamHistory : public ::testing::Test
{
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(StreamHistory, Precisions);

struct ImpulseCase
{
    const char* n;
    int samples; // the delay it gives
};
const ImpulseCase kImpulseCases[] = {
    {"10", 11}, {"0", 2},           {"-5", 2},    {"300000", 262144}, {"2147483647", 262144},
    {"1", 2},   {"262143", 262144}, {"none", 41},
};

TYPED_TEST(StreamHistory, ImpulsesComeOutTheInputPlusOneSamplesLater)
{
    using T = TypeParam;
    OracleFolder folder;
    for (const ImpulseCase& c : kImpulseCases)
    {
        SCOPED_TRACE(c.n);
        const int samples = c.samples + 8;
        Harness h(samples);
        CInstStreamBase* delay = h.Add(Precision<T>::kDelay);
        ASSERT_NE(delay, nullptr);
        // Lane k: the value k + 1 at sample k.
        LaneSignals<T> impulses;
        for (int k = 0; k < 4; ++k)
        {
            impulses[static_cast<size_t>(k)].assign(static_cast<size_t>(k) + 2, T(0));
            impulses[static_cast<size_t>(k)][static_cast<size_t>(k)] = T(k + 1);
        }
        FeedLanes(h, delay, 0, impulses);
        SetDelay(h, delay, c.n);
        h.Run(samples, 4096);
        const std::vector<T> actual = Recorded<T>(h, delay);
        EXPECT_TRUE(
            SameLanes(actual, Reference(folder, "delay", {c.n},
                                        Interleaved(impulses, static_cast<size_t>(samples)))));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(actual[static_cast<size_t>(4 * (k + c.samples) + k)], T(k + 1)) << k;
    }
}

TYPED_TEST(StreamHistory, NoiseAndANewDelayThatClearsTheRing)
{
    using T = TypeParam;
    OracleFolder folder;
    constexpr int kSamples = 5000;
    constexpr int kSwitch = 3000;
    Harness h(kSamples);
    CInstStreamBase* delay = h.Add(Precision<T>::kDelay);
    ASSERT_NE(delay, nullptr);
    const LaneSignals<T> noise = Noise<T>(kSamples, 17);
    FeedLanes(h, delay, 0, noise);
    modeltest::TestSource* n = SetDelay(h, delay, "100");
    h.Run(kSwitch, 256);
    std::vector<T> actual = Recorded<T>(h, delay);
    std::vector<T> expected = Reference(folder, "delay", {"100"}, Interleaved(noise, kSwitch));
    EXPECT_TRUE(SameLanes(actual, expected));
    // A new delay clears the ring: zeros until the input of the switch comes out.
    n->i = 37;
    n->Fire();
    EXPECT_EQ(static_cast<CInstStreamDelayBase*>(delay)->GetDelayBytes(),
              37 * static_cast<int>(4 * sizeof(T)));
    h.Run(kSamples - kSwitch, 256);
    actual = Recorded<T>(h, delay);
    for (int s = kSwitch; s < kSamples; ++s)
        for (int k = 0; k < 4; ++k)
        {
            const T value = actual[static_cast<size_t>(4 * s + k)];
            if (s < kSwitch + 38)
                ASSERT_EQ(value, T(0)) << s;
            else
                ASSERT_EQ(value, noise[static_cast<size_t>(k)][static_cast<size_t>(s - 38)]) << s;
        }
}

// A rebuild (which binds the data again and starts reading at entry 0) and a relink clear the
// ring too: zeros until the input of the moment comes out, D + 1 samples later. The ring has
// gone round once before the rebuild, so without the clear its first entries would hold old
// samples.
TYPED_TEST(StreamHistory, RebuildAndRelinkClearTheRing)
{
    using T = TypeParam;
    constexpr int kRound = CInstStreamDelayBase::kEntries + 300;
    constexpr int kSamples = kRound + 1000;
    Harness h(kSamples);
    CInstStreamBase* delay = h.Add(Precision<T>::kDelay);
    ASSERT_NE(delay, nullptr);
    const LaneSignals<T> noise = Noise<T>(kSamples, 3);
    FeedLanes(h, delay, 0, noise);
    SetDelay(h, delay, "100");
    h.Run(kRound, 4096);
    h.Recompile();
    h.Run(500);
    delay->ReLinkStreamInputs();
    h.Run(500);
    const std::vector<T> actual = Recorded<T>(h, delay);
    for (int start : {kRound, kRound + 500})
        for (int s = start; s < start + 500; ++s)
            for (int k = 0; k < 4; ++k)
            {
                const T expected =
                    s < start + 101 ? T(0)
                                    : noise[static_cast<size_t>(k)][static_cast<size_t>(s - 101)];
                ASSERT_EQ(actual[static_cast<size_t>(4 * s + k)], expected) << s << " lane " << k;
            }
}

// s = x + d, d = s delayed: through a one-sample delay (lag 1) and through a delay line of
// input 5 (lag 6). The delay's output is read before the adder computes, so the loop has no
// ordering conflict.
TYPED_TEST(StreamHistory, FeedbackLoopsLagByTheirDelay)
{
    using T = TypeParam;
    OracleFolder folder;
    constexpr int kSamples = 3000;
    struct Loop
    {
        int delayType;
        const char* n;
        int lag;
    };
    const Loop loops[] = {{Precision<T>::kSample, nullptr, 1}, {Precision<T>::kDelay, "5", 6}};
    for (const Loop& loop : loops)
    {
        SCOPED_TRACE(loop.lag);
        Harness h(kSamples);
        CInstStreamBase* add = h.Add(Precision<T>::kAdd);
        CInstStreamBase* delay = h.Add(loop.delayType);
        ASSERT_NE(add, nullptr);
        ASSERT_NE(delay, nullptr);
        const LaneSignals<T> x = Noise<T>(kSamples, 5);
        FeedLanes(h, add, 0, x);
        h.Connect(delay, 0, add, 1);
        h.Connect(add, 0, delay, 0);
        if (loop.n)
            SetDelay(h, delay, loop.n);
        h.Run(kSamples, 512);
        EXPECT_FALSE(delay->HasErrorFlag());
        EXPECT_TRUE(SameLanes(
            Recorded<T>(h, delay),
            Reference(folder, "feedback", {std::to_string(loop.lag)}, Interleaved(x, kSamples))));
    }
}

TYPED_TEST(StreamHistory, CountersCountFromAResetAndPastTwoToThe24InDouble)
{
    using T = TypeParam;
    OracleFolder folder;
    Harness h(64);
    auto* counter = static_cast<CInstStreamCounterBase*>(h.Add(Precision<T>::kCounter));
    ASSERT_NE(counter, nullptr);
    modeltest::TestSource* reset = h.EventSource(counter, 0);
    const auto reference = [&](double start, int frames)
    {
        const std::string out = folder / "count.raw";
        RunOracle("delays.py", {"counter", Precision<T>::kName, out, std::to_string(start),
                                std::to_string(frames)});
        return ReadRaw<T>(out);
    };
    h.Run(10);
    std::vector<T> actual = Recorded<T>(h, counter);
    EXPECT_TRUE(SameLanes(actual, reference(0, 10)));
    // A reset makes the next output 0.
    reset->Fire();
    h.Run(5);
    actual = Recorded<T>(h, counter);
    EXPECT_TRUE(SameLanes(std::vector<T>(actual.begin() + 40, actual.end()), reference(0, 5)));
    // Just below 2^24: the float count stops there, the double one goes on.
    T* lanes = reinterpret_cast<T*>(counter->GetCountBlock());
    for (int k = 0; k < 4; ++k)
        lanes[k] = T(16777214);
    h.Run(6);
    actual = Recorded<T>(h, counter);
    EXPECT_TRUE(
        SameLanes(std::vector<T>(actual.begin() + 60, actual.end()), reference(16777214, 6)));
    EXPECT_EQ(actual.back(), sizeof(T) == 8 ? T(16777219) : T(16777216));
}
} // namespace
