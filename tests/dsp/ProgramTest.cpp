// DSP programs translated, assembled and run through the block runner between random 4-lane
// test sources and capture end points; every lane of every sample is compared, in bits, with a
// numpy function per case written from the language's semantics (tests/fixtures/dsp/
// programs.py). NaN matches any NaN; the x87 lanes of exp and pow may differ by 1 ulp.
#include "code/dsp/DspTranslator.h"
#include "components/code/CInstStreamCode.h"
#include "tests/dsp/ProgramCases.h"
#include "tests/stream_primitives/OracleRuns.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using dsptest::kPrograms;
using dsptest::ProgramRow;

constexpr const char kScript[] = "../dsp/programs.py";
constexpr int kSamples = 64;

uint64_t Ulps(double got, double want, bool isDouble)
{
    if (isDouble)
    {
        int64_t a, b;
        std::memcpy(&a, &got, 8);
        std::memcpy(&b, &want, 8);
        return static_cast<uint64_t>(a > b ? a - b : b - a);
    }
    const float fg = static_cast<float>(got), fw = static_cast<float>(want);
    int32_t a, b;
    std::memcpy(&a, &fg, 4);
    std::memcpy(&b, &fw, 4);
    return static_cast<uint64_t>(a > b ? int64_t(a) - b : int64_t(b) - a);
}

class DspPrograms : public ::testing::TestWithParam<ProgramRow>
{
};

TEST_P(DspPrograms, EveryLaneMatchesTheOracle)
{
    const ProgramRow& row = GetParam();
    streamoracle::OracleArrays oracle = streamoracle::Generate(kScript, row.name);
    ASSERT_TRUE(oracle.count("out0")) << row.name;
    primtest::Harness h(kSamples + 8);
    auto* code = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
    code->SetText(row.program);
    ASSERT_TRUE(code->GetCode() && !code->GetCode()->HasError()) << row.program << "\n"
                                                                 << code->GetCodeText().Str();
    h.Place(code);
    streamoracle::FeedInputs(h, code, oracle);
    h.Run(kSamples);
    const streamoracle::OracleArray& want = oracle.at("out0");
    const uint32_t tol = oracle.count("tol") ? oracle.at("tol").At<uint32_t>(0) : 0;
    const bool isDouble = want.kind == 'd';
    ASSERT_EQ(h.Recorded(code, 1), kSamples) << row.name;
    int failures = 0;
    for (int s = 0; s < kSamples && failures < 8; ++s)
    {
        std::array<double, 4> got{};
        if (isDouble)
            got = h.DoubleLanes(code, 1, s);
        else
        {
            const auto m = h.Masks(code, 1, s);
            for (int l = 0; l < 4; ++l)
            {
                if (want.kind == 'u')
                    got[static_cast<size_t>(l)] = m[static_cast<size_t>(l)];
                else
                {
                    float f;
                    std::memcpy(&f, &m[static_cast<size_t>(l)], 4);
                    got[static_cast<size_t>(l)] = f;
                }
            }
        }
        for (int l = 0; l < 4; ++l)
        {
            // Integer lanes are read as they are (the helper's Lane widens through float).
            const size_t at = static_cast<size_t>(s) * 4 + static_cast<size_t>(l);
            const double w = want.kind == 'u' ? double(want.At<uint32_t>(at))
                                              : want.Lane(static_cast<size_t>(s), l);
            const double g = got[static_cast<size_t>(l)];
            const bool same = (std::isnan(w) && std::isnan(g)) ||
                              (want.kind == 'u' ? g == w : Ulps(g, w, isDouble) <= tol);
            if (!same)
            {
                ++failures;
                ADD_FAILURE() << row.name << " sample " << s << " lane " << l << ": got " << g
                              << " want " << w;
            }
        }
    }
    if (failures)
        ADD_FAILURE() << code->GetCodeText().Str();
}

INSTANTIATE_TEST_SUITE_P(Table, DspPrograms, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramRow>& info)
                         { return std::string(info.param.name); });
} // namespace
