// DSP programs translated, assembled and run through the block runner between random 4-lane
// test sources and capture end points; every lane of every sample is compared, in bits, with a
// numpy function per case written from the language's semantics (tests/fixtures/dsp/
// programs.py). NaN matches any NaN; the x87 lanes of exp and pow may differ by 1 ulp.
#include "code/dsp/DspTranslator.h"
#include "components/code/CInstStreamCode.h"
#include "tests/stream_primitives/OracleRuns.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr const char kScript[] = "../dsp/programs.py";
constexpr int kSamples = 64;

struct ProgramRow
{
    const char* name;
    const char* program;
};

const ProgramRow kPrograms[] = {
    {"mul", "streamin a; streamout y; y = a*2;"},
    {"arith", "streamin a, b; streamout y; y = a + b * a - b / a;"},
    {"precedence", "streamin a, b, c; streamout y; y = a + b > c;"},
    {"bitwise", "streamin a, b; streamout y; y = (a & b) | (a ~ b);"},
    {"fmod", "streamin a, b; streamout y; y = a % b;"},
    {"imul", "polyintin i, j; polyintout y; y = i * j;"},
    {"idiv", "polyintin i, j; polyintout y; y = i / j;"},
    {"imod", "polyintin i, j; polyintout y; y = i % j;"},
    {"ipow", "polyintin i, j; polyintout y; y = i ^ j;"},
    {"shifts", "polyintin i, j; polyintout y; y = (i << 3) + (i >> 2) + (i >>> 5);"},
    {"compare", "streamin a, b; streamout y; y = a < b ? a : b;"},
    {"icompare", "polyintin i, j; polyintout y; y = i <= j ? i : j;"},
    {"maxmin", "streamin a, b; streamout y; y = max(a, 0.5) + min(b, -0.5);"},
    {"imaxmin", "polyintin i, j; polyintout y; y = max(i, j) - min(i, j);"},
    {"absign", "streamin a; streamout y; y = abs(a) + sign(a);"},
    {"sqrt", "streamin a; streamout y; y = sqrt(abs(a));"},
    {"round", "streamin a; polyintout y; y = rndint(a) + trunc(a);"},
    {"floorceil", "streamin a; polyintout y; y = floor(a) * 100 + ceil(a);"},
    {"dfloorceil", "streamdoublein a; polyintout y; y = floor(a) * 100 + ceil(a);"},
    {"sin1", "streamin a; streamout y; y = sin1(a);"},
    {"cos1", "streamin a; streamout y; y = cos1(a);"},
    {"exp", "streamin a; streamout y; y = exp(a);"},
    {"pow", "streamin a; streamout y; y = (abs(a) + 0.25) ^ 0.5;"},
    {"hop", "streamout y; float c; hop(4) { c = c + 1; } y = c;"},
    {"loops", "streamout y; float c; loop(4) { c = c + 1; } loop(2) { loop(3) { c = c + 1; } }"
              " loop(0) { c = c + 1; } loop(-3) { c = c + 1; } loop(100000) { c = c + 1; } y = c;"},
    {"select", "streamin a, b; streamout y; y = a > 0 ? a : b;"},
    {"channels", "streamin a; streamout y; y = a{1}(3) + a{0,2};"},
    {"arrays", "streamin a; streamout y; float t[16]; t[3] = a; t[15] = a * 2; t[0] = a * 3;"
               " t[2] = a * 5; y = t[20] + t[-3] + t[(a - a) + 2.9] + t[(a - a) / (a - a)]"
               " + t[(a - a) - 0.5] + t[(a - a) + 20];"},
    {"double", "streamdoublein a, b; streamdoubleout y; y = a * b + a / b - a % b;"},
    {"conversions", "streamin a; streamdoubleout y; y = a + trunc(a);"},
    {"bools", "streamin a; streamout y; bool b; b = a > 0; y = b + !b;"},
    {"folds", "streamout y; y = (7 % -2) + (-1 >> 28) + (1 << 33) + 1.5;"},
    {"stages", "streamout y; float c, d; stage(3) { y = c * 10 + d; } stage(1) { c = 1; }"
               " stage(0) { d = 5; } c = c + 2;"},
    // A constant condition between values that are not constants used to raise "GetName
    // called for SI_CONST"; its bit pattern selects like the folded form.
    {"constcond", "streamin a, b; streamout y; y = (3 < 4) ? a : b;"},
};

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
