// Pitch to frequency, float and double: the printed polynomial constants (against the table
// below and tests/fixtures/stream/pitch_reference.py), the compiled code bit for bit against
// the oracle's polynomial, note 57 at 440 / 44100, and the factor block of each engine (its
// rate, its last instance, an instance without an engine).
#include "components/stream/primitives/CInstStreamPitchToFreq.h"
#include "tests/stream_primitives/OracleRuns.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace streamoracle;
using primtest::Harness;

namespace
{
constexpr const char kScript[] = "pitch_reference.py";

// ln 2 / 12 and 1/n! as both classes print them (the float class rounds to float first).
struct PrintedConstant
{
    const char* name;
    const char* floatText;
    const char* doubleText;
};
constexpr PrintedConstant kPrinted[] = {
    {"ln2over12", "0.0577622652", "0.0577622650"}, {"overf03", "0.1666666716", "0.1666666667"},
    {"overf04", "0.0416666679", "0.0416666667"},   {"overf05", "0.0083333338", "0.0083333333"},
    {"overf06", "0.0013888889", "0.0013888889"},   {"overf07", "0.0001984127", "0.0001984127"},
    {"overf08", "0.0000248016", "0.0000248016"},   {"overf09", "0.0000027557", "0.0000027557"},
    {"overf10", "0.0000002756", "0.0000002756"},   {"overf11", "0.0000000251", "0.0000000251"},
    {"overf12", "0.0000000021", "0.0000000021"},
};

// name -> value text of the "type name=value;" declarations in `text`.
std::map<std::string, std::string> Declarations(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string statement;
    while (std::getline(in, statement, ';'))
    {
        const size_t space = statement.find(' '), equals = statement.find('=');
        if (space != std::string::npos && equals != std::string::npos && space < equals)
            values[statement.substr(space + 1, equals - space - 1)] = statement.substr(equals + 1);
    }
    return values;
}

TEST(PitchToFreq, ThePrintedConstantsAreTheTable)
{
    for (bool isDouble : {false, true})
    {
        const auto ours = Declarations(PitchToFreqConstantText(isDouble).GetString());
        const ScriptResult r =
            RunScript(kScript, {"constants", isDouble ? "pitch_double" : "pitch"});
        ASSERT_EQ(r.status, 0) << r.output;
        std::map<std::string, std::string> oracle;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);)
            oracle[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        for (const PrintedConstant& c : kPrinted)
        {
            const char* expected = isDouble ? c.doubleText : c.floatText;
            EXPECT_EQ(ours.at(c.name), expected) << c.name << (isDouble ? " double" : " float");
            EXPECT_EQ(oracle[c.name], expected) << c.name << (isDouble ? " double" : " float");
        }
        EXPECT_EQ(ours.at("basenote"), "57.0");
        EXPECT_EQ(ours.at("one"), "1.0");
        EXPECT_EQ(ours.at("overf02"), "0.5");
    }
}

using PitchToFreqCases = ::testing::TestWithParam<OracleCase>;

TEST_P(PitchToFreqCases, MatchThePolynomialBitForBit)
{
    ExpectCaseBits(kScript, GetParam(), " 44100", 44100);
}

INSTANTIATE_TEST_SUITE_P(Cases, PitchToFreqCases,
                         ::testing::Values(OracleCase{35, "pitch", 'f'},
                                           OracleCase{1151, "pitch_double", 'd'}),
                         CaseName);

TEST(PitchToFreq, Note57GivesTheBaseFrequency)
{
    Harness h(8);
    h.Engine().SetSampleRate(44100, true);
    CInstStreamBase* p = h.Add(35);
    CInstStreamBase* pd = h.Add(1151);
    ASSERT_TRUE(p && pd);
    h.Feed(p, 0, primtest::Same(std::vector<float>{57.0f}));
    h.FeedDouble(pd, 0, primtest::Same(std::vector<double>{57.0}));
    h.Run(1);
    const float f = 440.0f / 44100.0f;
    EXPECT_EQ(h.Lanes(p, 0, 0), (std::array<float, 4>{f, f, f, f}));
    const double d = 440.0 / 44100.0;
    EXPECT_EQ(h.DoubleLanes(pd, 0, 0), (std::array<double, 4>{d, d, d, d}));
}

const float* FloatLanes(CInstStreamBase* c)
{
    return static_cast<const float*>(static_cast<CInstStreamPitchToFreqBase*>(c)->FactorBlock());
}

// Each engine keeps its own factor: a rate change of one does not detune the other.
TEST(PitchToFreq, EachEngineKeepsTheFactorOfItsRate)
{
    Harness a(8), b(8);
    a.Engine().SetSampleRate(44100, true);
    b.Engine().SetSampleRate(96000, true);
    CInstStreamBase* pa = a.Add(35);
    CInstStreamBase* pb = b.Add(35);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(FloatLanes(pa)[3], 440.0f / 44100.0f);
    EXPECT_EQ(FloatLanes(pb)[0], 440.0f / 96000.0f);
    b.Engine().SetSampleRate(48000, true);
    EXPECT_EQ(FloatLanes(pa)[0], 440.0f / 44100.0f);
    EXPECT_EQ(FloatLanes(pb)[2], 440.0f / 48000.0f);
    // Two instances of one engine share the block.
    CInstStreamBase* pa2 = a.Add(35);
    EXPECT_EQ(FloatLanes(pa2), FloatLanes(pa));
}

TEST(PitchToFreq, WithoutAnEngineTheFactorIsThatOf44100AndThereIsNoCode)
{
    CInstStreamPitchToFreq p(35, nullptr, nullptr, 0, 0);
    EXPECT_EQ(p.GetCode(), nullptr);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(static_cast<const float*>(p.FactorBlock())[lane], 440.0f / 44100.0f);
    CInstStreamPitchToFreqDouble pd(1151, nullptr, nullptr, 0, 0);
    EXPECT_EQ(static_cast<const double*>(pd.FactorBlock())[1], 440.0 / 44100.0);
}
} // namespace
