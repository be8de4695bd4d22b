// The oscillators and the table trigonometry, float and double, run as compiled code on all
// four lanes against tests/fixtures/stream/oscillator_reference.py (numpy models over the
// independently built tables): every case bit for bit, sync edges restarting one lane only,
// NaN and infinite frequencies, and the float saw's spectrum free of anything off its
// harmonics within 70 dB.
#include "tests/stream_primitives/OracleRuns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace streamoracle;
using primtest::Harness;
using F = std::vector<float>;
using M = std::vector<uint32_t>;

namespace
{
constexpr const char kScript[] = "oscillator_reference.py";

using OscillatorCases = ::testing::TestWithParam<OracleCase>;

TEST_P(OscillatorCases, MatchTheModelBitForBit)
{
    ExpectCaseBits(kScript, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OscillatorCases,
    ::testing::Values(OracleCase{27, "saw", 'f'}, OracleCase{1149, "saw_double", 'd'},
                      OracleCase{165, "triangle", 'f'}, OracleCase{1150, "triangle_double", 'd'},
                      OracleCase{33, "sine", 'f'}, OracleCase{1148, "sine_double", 'd'},
                      OracleCase{27, "nan", 'f'}, OracleCase{1149, "nan_double", 'd'},
                      OracleCase{42, "sin1", 'f'}, OracleCase{1145, "sin1_double", 'd'},
                      OracleCase{43, "cos1", 'f'}, OracleCase{1146, "cos1_double", 'd'},
                      OracleCase{44, "tan1", 'f'}, OracleCase{1147, "tan1_double", 'd'}),
    CaseName);

TEST(Oscillators, TheSawSpectrumHasNothingOffItsHarmonics)
{
    const OracleArrays ref = Generate(kScript, "spectrum");
    Harness h(65536);
    CInstStreamBase* saw = RunOracleInputs(h, 27, ref);
    ASSERT_NE(saw, nullptr);
    Check(kScript, "spectrum", {{"out0", RecordedArray(h, saw, 0, 'f')}});
}

// A quarter-cycle offset reads entry 16384 of the sine table at phase 0: exactly 1.
TEST(Oscillators, AQuarterCycleOffsetGivesOne)
{
    Harness h(8);
    CInstStreamBase* sine = h.Add(33);
    CInstStreamBase* sined = h.Add(1148);
    CInstStreamBase* sin1 = h.Add(42);
    ASSERT_TRUE(sine && sined && sin1);
    h.Feed(sine, 1, primtest::Same(std::vector<float>{0.25f}));
    h.FeedDouble(sined, 1, primtest::Same(std::vector<double>{0.25}));
    h.Feed(sin1, 0, {F{0.25f}, F{-0.75f}, F{1.25f}, F{0.0f}});
    h.Run(2);
    EXPECT_EQ(h.Lanes(sine, 0, 0), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(h.DoubleLanes(sined, 0, 0), (std::array<double, 4>{1, 1, 1, 1}));
    EXPECT_EQ(h.Lanes(sin1, 0, 0), (std::array<float, 4>{1, 1, 1, 0}));
}

// A rising sync edge in lane 2 restarts that lane only; the other lanes run as without sync,
// and a mask held true does not restart again.
TEST(Oscillators, SyncRestartsOneLaneOnly)
{
    Harness h(512);
    CInstStreamBase* synced = h.Add(27);
    CInstStreamBase* free = h.Add(27);
    ASSERT_TRUE(synced && free);
    const std::vector<float> f = {0.01f * 1.03f};
    for (CInstStreamBase* osc : {synced, free})
        h.Feed(osc, 0, primtest::Same(f));
    std::vector<uint32_t> sync(300, 0);
    for (size_t s = 100; s < sync.size(); ++s)
        sync[s] = 0xFFFFFFFFu;
    h.FeedMask(synced, 2, {M{0}, M{0}, sync, M{0}});
    h.Run(300);
    for (int s = 0; s < 300; ++s)
    {
        const auto a = h.Lanes(synced, 0, s), b = h.Lanes(free, 0, s);
        EXPECT_EQ(a[0], b[0]) << s;
        EXPECT_EQ(a[1], b[1]) << s;
        EXPECT_EQ(a[3], b[3]) << s;
        if (s < 100)
            EXPECT_EQ(a[2], b[2]) << s;
        else
            EXPECT_EQ(a[2], h.Lanes(free, 0, s - 100)[2]) << s;
    }
}
} // namespace

namespace
{
// A NaN or zero frequency picks the last table (the reciprocal's minimum with 1023 answers
// 1023): on the first sample, before the phase has advanced, both read table 1023 at the
// offset; an infinite one gives table 0, which is silent.
TEST(Oscillators, ANaNFrequencyPicksTheLastTable)
{
    Harness h(4);
    CInstStreamBase* saw = h.Add(27);
    ASSERT_NE(saw, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    h.Feed(saw, 0, {F{nan}, F{0.0f}, F{inf}, F{1.0f / 1023.5f}});
    h.Feed(saw, 1, primtest::Same(F{0.3f}));
    h.Run(1);
    const auto v = h.Lanes(saw, 0, 0);
    EXPECT_NE(v[0], 0.0f);
    EXPECT_EQ(v[0], v[1]);
    EXPECT_EQ(v[0], v[3]);
    EXPECT_EQ(v[2], 0.0f);
}

// The old ids of the saw make a saw of the current id.
TEST(Oscillators, OldSawIdsMakeTheCurrentSaw)
{
    Harness h(4);
    for (int id : {72, 157, 196})
    {
        CInstStreamBase* saw = h.Add(id);
        ASSERT_NE(saw, nullptr) << id;
        EXPECT_EQ(saw->GetTypeId(), 27) << id;
        EXPECT_STREQ(saw->GetRuntimeClassName(), "CInstStreamOscSaw") << id;
        EXPECT_NE(saw->GetCode(), nullptr) << id;
    }
}
} // namespace
