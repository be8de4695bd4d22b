// Oracle arrays through the primitive harness: an array of the oracle fed into an input (its
// kind picks float, double or mask lanes), an output's recorded samples as an array, and the
// comparisons (same bits, NaN matching any NaN; within a per-value allowance).
#pragma once

#include "tests/support/StreamOracle.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace streamoracle
{
template <class T> primtest::LaneSignals<T> LanesOf(const OracleArray& a)
{
    primtest::LaneSignals<T> lanes;
    for (size_t s = 0; s < a.Samples(); ++s)
        for (int lane = 0; lane < 4; ++lane)
            lanes[static_cast<size_t>(lane)].push_back(a.At<T>(s * 4 + static_cast<size_t>(lane)));
    return lanes;
}

inline void FeedArray(primtest::Harness& h, CInst* c, int input, const OracleArray& a)
{
    if (a.kind == 'd')
        h.FeedDouble(c, input, LanesOf<double>(a));
    else if (a.kind == 'u')
        h.FeedMask(c, input, LanesOf<uint32_t>(a));
    else
        h.Feed(c, input, LanesOf<float>(a));
}

// Feeds in0, in1, ... of the oracle's arrays into the component's inputs of those indices.
inline void FeedInputs(primtest::Harness& h, CInst* c, const OracleArrays& arrays)
{
    for (int input = 0; input < c->GetInputCount(); ++input)
    {
        auto it = arrays.find("in" + std::to_string(input));
        if (it != arrays.end())
            FeedArray(h, c, input, it->second);
    }
}

// Every recorded sample of an output, four lanes each, as an array of `kind` ('f' or 'd').
inline OracleArray RecordedArray(const primtest::Harness& h, CInst* c, int output, char kind)
{
    OracleArray a;
    a.kind = kind;
    const size_t width = kind == 'd' ? 8 : 4;
    const int samples = h.Recorded(c, output);
    a.bytes.resize(static_cast<size_t>(samples) * 4 * width);
    for (int s = 0; s < samples; ++s)
    {
        if (kind == 'd')
        {
            const auto lanes = h.DoubleLanes(c, output, s);
            std::memcpy(&a.bytes[static_cast<size_t>(s) * 4 * width], lanes.data(), 4 * width);
        }
        else
        {
            const auto lanes = h.Lanes(c, output, s);
            std::memcpy(&a.bytes[static_cast<size_t>(s) * 4 * width], lanes.data(), 4 * width);
        }
    }
    return a;
}

// A table row of the oracle tests: the type id, the oracle's case and the output lanes' kind.
struct OracleCase
{
    int typeId;
    const char* name;
    char kind;
};

inline std::string CaseName(const ::testing::TestParamInfo<OracleCase>& info)
{
    return info.param.name;
}

// A component of `typeId` built in `h` (its template assembled without an error flag), fed
// the oracle's inputs and run for as many samples as they hold; null when it cannot be built.
inline CInstStreamBase* RunOracleInputs(primtest::Harness& h, int typeId, const OracleArrays& ref)
{
    CInstStreamBase* c = h.Add(typeId);
    if (!c || !ref.count("in0"))
    {
        ADD_FAILURE() << "type " << typeId << " or the oracle's inputs are missing";
        return nullptr;
    }
    EXPECT_NE(c->GetCode(), nullptr) << typeId;
    EXPECT_FALSE(c->HasErrorFlag()) << typeId;
    FeedInputs(h, c, ref);
    h.Run(static_cast<int>(ref.at("in0").Samples()), 4096);
    return c;
}

inline bool SameValue(const OracleArray& a, size_t i, const OracleArray& b);
inline void ExpectSameBits(const OracleArray& expected, const OracleArray& got,
                           const std::string& what);

// Generates the case (with `args` after its name), runs it in a harness (at `sampleRate` when
// given) and compares output 0 with the oracle's bit for bit; answers what output 0 recorded.
inline OracleArray ExpectCaseBits(const char* script, const OracleCase& c,
                                  const std::string& args = "", int sampleRate = 0)
{
    const OracleArrays ref = Generate(script, std::string(c.name) + args);
    primtest::Harness h(65536);
    if (sampleRate > 0)
        h.Engine().SetSampleRate(sampleRate, true);
    CInstStreamBase* component = RunOracleInputs(h, c.typeId, ref);
    if (!component || !ref.count("out0"))
        return OracleArray();
    OracleArray got = RecordedArray(h, component, 0, c.kind);
    ExpectSameBits(ref.at("out0"), got, c.name);
    return got;
}

inline bool SameValue(const OracleArray& a, size_t i, const OracleArray& b)
{
    if (a.kind == 'd')
    {
        const double x = a.At<double>(i), y = b.At<double>(i);
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    }
    const float x = a.At<float>(i), y = b.At<float>(i);
    return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
}

// The same bits in every lane of every sample (any NaN matches any NaN); reports the first
// few differences with their sample and lane.
inline void ExpectSameBits(const OracleArray& expected, const OracleArray& got,
                           const std::string& what)
{
    ASSERT_EQ(got.kind, expected.kind) << what;
    ASSERT_EQ(got.Count(), expected.Count()) << what;
    int reported = 0;
    size_t differences = 0;
    for (size_t i = 0; i < expected.Count(); ++i)
    {
        if (SameValue(expected, i, got))
            continue;
        ++differences;
        if (reported++ < 5)
            ADD_FAILURE() << what << ": sample " << i / 4 << " lane " << i % 4 << ": expected "
                          << expected.Lane(i / 4, static_cast<int>(i % 4)) << ", got "
                          << got.Lane(i / 4, static_cast<int>(i % 4));
    }
    EXPECT_EQ(differences, 0u) << what;
}

// |got - expected| <= allowance in every lane, NaN where the expected value is NaN.
inline void ExpectWithin(const OracleArray& expected, const OracleArray& got,
                         const OracleArray& allowance, const std::string& what)
{
    ASSERT_EQ(got.Count(), expected.Count()) << what;
    ASSERT_EQ(allowance.Count(), expected.Count()) << what;
    int reported = 0;
    size_t differences = 0;
    for (size_t i = 0; i < expected.Count(); ++i)
    {
        const size_t s = i / 4;
        const int lane = static_cast<int>(i % 4);
        const double e = expected.Lane(s, lane), g = got.Lane(s, lane);
        const bool ok =
            std::isnan(e) ? std::isnan(g) : (e == g || std::fabs(g - e) <= allowance.Lane(s, lane));
        if (ok)
            continue;
        ++differences;
        if (reported++ < 5)
            ADD_FAILURE() << what << ": sample " << s << " lane " << lane << ": expected " << e
                          << " within " << allowance.Lane(s, lane) << ", got " << g;
    }
    EXPECT_EQ(differences, 0u) << what;
}
} // namespace streamoracle
