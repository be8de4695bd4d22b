// The biquad and its low-pass coefficients, float and double, run as compiled code on all four
// lanes against tests/fixtures/stream/biquad_reference.py: the filter bit for bit against the
// numpy recurrence (and within 1e-5 of the peak of scipy's lfilter), the denormal guard of the
// float state, the coefficients within the approximate reciprocal's error (the double ones
// exactly), held between multiples of 4 of the running counter, with a -3 dB point at pi*c
// for Q = 0.7071.
#include "tests/stream_primitives/OracleRuns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace streamoracle;
using primtest::Harness;
using F = std::vector<float>;

namespace
{
constexpr const char kScript[] = "biquad_reference.py";

using BiquadFilter = ::testing::TestWithParam<OracleCase>;

TEST_P(BiquadFilter, MatchesTheRecurrenceBitForBit)
{
    const OracleArray got = ExpectCaseBits(kScript, GetParam());
    if (std::string(GetParam().name).starts_with("filter"))
        Check(kScript, GetParam().name, {{"out0", got}});
}

INSTANTIATE_TEST_SUITE_P(Cases, BiquadFilter,
                         ::testing::Values(OracleCase{40, "filter", 'f'},
                                           OracleCase{1157, "filter_double", 'd'},
                                           OracleCase{40, "guard", 'f'},
                                           OracleCase{1157, "guard_double", 'd'}),
                         CaseName);

// The state guard on its own: an impulse reaches d1, then d2 two samples later, read through b2.
TEST(BiquadGuard, FlushesOnlyWhatCannotSurviveTheAddition)
{
    Harness h(16);
    CInstStreamBase* f = h.Add(40);
    CInstStreamBase* d = h.Add(1157);
    ASSERT_TRUE(f && d);
    const std::vector<float> x = {1e-30f, 0, 0, 0};
    const std::vector<float> tiny10 = {1e-10f, 0, 0, 0};
    h.Feed(f, 0, {x, tiny10, x, x});
    h.Feed(f, 3, primtest::Same(std::vector<float>{1.0f}));
    const std::vector<double> xd = {1e-30, 0, 0, 0};
    h.FeedDouble(d, 0, primtest::Same(xd));
    h.FeedDouble(d, 3, primtest::Same(std::vector<double>{1.0}));
    h.Run(4);
    EXPECT_EQ(h.Lanes(f, 0, 2), (std::array<float, 4>{0.0f, 1e-10f, 0.0f, 0.0f}));
    EXPECT_EQ(h.DoubleLanes(d, 0, 2)[0], 1e-30);
}

TEST(BiquadFilter, UnlinkedCoefficientsGiveZeroAndB0AloneCopiesTheInput)
{
    Harness h(64);
    CInstStreamBase* silent = h.Add(40);
    CInstStreamBase* copy = h.Add(40);
    ASSERT_TRUE(silent && copy);
    const std::vector<float> ramp = {0.5f, -1.25f, 3.0f, 7.5f, -0.125f};
    h.Feed(silent, 0, primtest::Same(ramp));
    h.Feed(copy, 0, {ramp, ramp, ramp, ramp});
    h.Feed(copy, 1, primtest::Same(std::vector<float>{1.0f}));
    h.Run(5);
    for (int s = 0; s < 5; ++s)
    {
        EXPECT_EQ(h.Lanes(silent, 0, s), (std::array<float, 4>{})) << s;
        const float v = ramp[static_cast<size_t>(s)];
        EXPECT_EQ(h.Lanes(copy, 0, s), (std::array<float, 4>{v, v, v, v})) << s;
    }
}

using BiquadCoefs = ::testing::TestWithParam<OracleCase>;

TEST_P(BiquadCoefs, MatchTheLowPassAndHoldBetweenMultiplesOfFour)
{
    const OracleCase& c = GetParam();
    // The running counter of the first sample of a new engine is 0.
    const OracleArrays ref = Generate(kScript, std::string(c.name) + " 0");
    Harness h;
    CInstStreamBase* coefs = RunOracleInputs(h, c.typeId, ref);
    ASSERT_NE(coefs, nullptr);
    OracleArrays got;
    for (int j = 0; j < 5; ++j)
    {
        const std::string out = "out" + std::to_string(j);
        got[out] = RecordedArray(h, coefs, j, c.kind);
        ExpectWithin(ref.at(out), got[out], ref.at("tol" + std::to_string(j)),
                     std::string(c.name) + " " + out);
    }
    Check(kScript, c.name, got);
}

INSTANTIATE_TEST_SUITE_P(Cases, BiquadCoefs,
                         ::testing::Values(OracleCase{41, "coefs", 'f'},
                                           OracleCase{1158, "coefs_double", 'd'}),
                         CaseName);

// A NaN or too large cutoff acts as 0.997; a Q of 0 leaves a2 NaN and the others 0.
TEST(BiquadCoefs, BadParameters)
{
    Harness h(32);
    CInstStreamBase* coefs = h.Add(41);
    ASSERT_NE(coefs, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    h.Feed(coefs, 0, {F{nan}, F{0.997f}, F{2.0f}, F{0.5f}});
    h.Feed(coefs, 1, {F{0.7071f}, F{0.7071f}, F{0.7071f}, F{0.0f}});
    h.Run(16);
    for (int j = 0; j < 5; ++j)
    {
        const auto v = h.Lanes(coefs, j, 15);
        EXPECT_EQ(std::memcmp(&v[0], &v[1], 4), 0) << "output " << j;
        EXPECT_EQ(std::memcmp(&v[2], &v[1], 4), 0) << "output " << j;
        if (j < 4)
            EXPECT_EQ(v[3], 0.0f) << "output " << j;
        else
            EXPECT_TRUE(std::isnan(v[3]));
    }
}

TEST(BiquadCoefs, ACutoffChangeShowsAtTheNextMultipleOfFour)
{
    Harness h(32);
    CInstStreamBase* coefs = h.Add(41);
    ASSERT_NE(coefs, nullptr);
    std::vector<float> cutoff(16, 0.2f);
    for (size_t s = 5; s < cutoff.size(); ++s)
        cutoff[s] = 0.6f;
    h.Feed(coefs, 0, primtest::Same(cutoff));
    h.Feed(coefs, 1, primtest::Same(std::vector<float>{0.7071f}));
    h.Run(16);
    const auto before = h.Lanes(coefs, 0, 4);
    EXPECT_NE(before[0], 0.0f);
    for (int s = 5; s < 8; ++s)
        EXPECT_EQ(h.Lanes(coefs, 0, s), before) << s;
    EXPECT_NE(h.Lanes(coefs, 0, 8), before);
}
} // namespace
