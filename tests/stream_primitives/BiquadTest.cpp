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

struct FilterCase
{
    int typeId;
    const char* name;
    char kind;
};

class BiquadFilter : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(BiquadFilter, MatchesTheRecurrenceBitForBit)
{
    const FilterCase& c = GetParam();
    const OracleArrays ref = Generate(kScript, c.name);
    ASSERT_TRUE(ref.count("out0"));
    Harness h;
    CInstStreamBase* biquad = h.Add(c.typeId);
    ASSERT_NE(biquad, nullptr);
    ASSERT_NE(biquad->GetCode(), nullptr);
    EXPECT_FALSE(biquad->HasErrorFlag());
    FeedInputs(h, biquad, ref);
    const int samples = static_cast<int>(ref.at("out0").Samples());
    h.Run(samples);
    const OracleArray got = RecordedArray(h, biquad, 0, c.kind);
    ExpectSameBits(ref.at("out0"), got, c.name);
    if (std::string(c.name).starts_with("filter"))
        Check(kScript, c.name, {{"out0", got}});
}

INSTANTIATE_TEST_SUITE_P(Cases, BiquadFilter,
                         ::testing::Values(FilterCase{40, "filter", 'f'},
                                           FilterCase{1157, "filter_double", 'd'},
                                           FilterCase{40, "guard", 'f'},
                                           FilterCase{1157, "guard_double", 'd'}),
                         [](const auto& info) { return std::string(info.param.name); });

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

struct CoefsCase
{
    int typeId;
    const char* name;
    char kind;
};

class BiquadCoefs : public ::testing::TestWithParam<CoefsCase>
{
};

TEST_P(BiquadCoefs, MatchTheLowPassAndHoldBetweenMultiplesOfFour)
{
    const CoefsCase& c = GetParam();
    const OracleArrays ref = Generate(kScript, std::string(c.name) + " 0");
    ASSERT_TRUE(ref.count("out4"));
    Harness h;
    CInstStreamBase* coefs = h.Add(c.typeId);
    ASSERT_NE(coefs, nullptr);
    ASSERT_NE(coefs->GetCode(), nullptr);
    EXPECT_FALSE(coefs->HasErrorFlag());
    FeedInputs(h, coefs, ref);
    h.Run(static_cast<int>(ref.at("out0").Samples()));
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
                         ::testing::Values(CoefsCase{41, "coefs", 'f'},
                                           CoefsCase{1158, "coefs_double", 'd'}),
                         [](const auto& info) { return std::string(info.param.name); });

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
