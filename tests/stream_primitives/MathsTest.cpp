// The maths, comparison, selection, rounding, packing and conversion primitives, compiled and
// run over 4096 samples of noise, ramps and steps through specials (NaN, infinities, signed
// zeros, denormals, ties, the ends of the 32-bit integer range) in every lane, against numpy
// (tests/fixtures/stream/maths_reference.py, which writes both the inputs and the expected
// outputs). Then the cases worth naming one by one.
#include "tests/support/StreamPrimitiveHarness.h"
#include "tests/support/TestPaths.h"

#include "engine/CInOutSymbol.h"
#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using primtest::Harness;

namespace
{
constexpr int kSamples = 4096;

struct Case
{
    int typeId;
    const char* name; // the oracle's case
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.typeId << " " << c.name;
}

// Float and double ids of every operation, old ids included (they must compute the same).
const Case kCases[] = {
    {15, "float_add"},       {298, "float_add"},      {522, "double_add"},   {295, "float_sub"},
    {297, "float_sub"},      {524, "double_sub"},     {20, "float_mul"},     {78, "float_mul"},
    {525, "double_mul"},     {294, "float_div"},      {296, "float_div"},    {1114, "double_div"},
    {86, "float_min"},       {307, "float_min"},      {1118, "double_min"},  {85, "float_max"},
    {308, "float_max"},      {1119, "double_max"},    {38, "float_rcp"},     {1132, "double_rcp"},
    {1133, "float_abs"},     {1134, "double_abs"},    {1135, "float_inv"},   {1136, "double_inv"},
    {1137, "float_sqrt"},    {1138, "double_sqrt"},   {1123, "float_eq"},    {1124, "double_eq"},
    {318, "float_lt"},       {322, "float_lt"},       {1125, "double_lt"},   {319, "float_lte"},
    {323, "float_lte"},      {1126, "double_lte"},    {320, "float_gt"},     {324, "float_gt"},
    {1127, "double_gt"},     {321, "float_gte"},      {325, "float_gte"},    {1128, "double_gte"},
    {1121, "float_nearest"}, {523, "double_nearest"}, {1122, "float_floor"}, {1120, "double_floor"},
    {1139, "float_select"},  {1140, "double_select"}, {205, "float_pack"},   {1130, "double_pack"},
    {206, "float_unpack"},   {1131, "double_unpack"}, {520, "to_double"},    {521, "to_stream"},
};

class Oracle : public ::testing::TestWithParam<Case>
{
  protected:
    static void SetUpTestSuite()
    {
        s_dir = fs::temp_directory_path() / ("kestrune_maths_" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        auto run = kestrune::RunChildProcess(
            "/usr/bin/python3", {KESTRUNE_FIXTURES + "/stream/maths_reference.py", s_dir.string()});
        s_ok = run.outcome == kestrune::ChildOutcome::Exited && run.exitCode == 0;
        s_output = run.output;
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }
    void SetUp() override
    {
        // A missing oracle fails: the references are part of the test.
        ASSERT_TRUE(s_ok) << "Debian's python3 with numpy must run the oracle: " << s_output;
    }

    template <class T> static std::vector<T> Read(const std::string& file)
    {
        const fs::path path = s_dir / file;
        std::vector<T> v;
        if (!fs::exists(path))
        {
            ADD_FAILURE() << "no reference " << file;
            return v;
        }
        v.resize(fs::file_size(path) / sizeof(T));
        std::ifstream(path, std::ios::binary)
            .read(reinterpret_cast<char*>(v.data()),
                  static_cast<std::streamsize>(v.size() * sizeof(T)));
        EXPECT_EQ(v.size(), static_cast<size_t>(4 * kSamples)) << file;
        return v;
    }
    template <class T> static primtest::LaneSignals<T> ToLanes(const std::vector<T>& v)
    {
        primtest::LaneSignals<T> lanes;
        for (size_t i = 0; i < v.size(); ++i)
            lanes[i % 4].push_back(v[i]);
        return lanes;
    }

    static inline fs::path s_dir;
    static inline bool s_ok = false;
    static inline std::string s_output;
};

template <class T> bool IsNan(T bitsValue)
{
    if constexpr (sizeof(T) == 4)
        return (bitsValue & 0x7FFFFFFFu) > 0x7F800000u;
    else
        return (bitsValue & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull;
}

template <class T> double AsReal(T bitsValue)
{
    if constexpr (sizeof(T) == 4)
    {
        float f;
        std::memcpy(&f, &bitsValue, 4);
        return f;
    }
    else
    {
        double d;
        std::memcpy(&d, &bitsValue, 8);
        return d;
    }
}
} // namespace

TEST_P(Oracle, MatchesNumpyInEveryLaneOfEverySample)
{
    const Case c = GetParam();
    const std::string name = c.name;
    Harness h(kSamples);
    CInstStreamBase* p = h.Add(c.typeId);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < p->GetInputCount(); ++i)
    {
        const int type = p->m_inputs[static_cast<size_t>(i)]->GetType();
        const std::string file = name + ".in" + std::to_string(i) + ".bin";
        if (GetStreamSlotSize(type) == 32)
        {
            // Doubles fed by their bits.
            const std::vector<uint64_t> raw = Read<uint64_t>(file);
            std::vector<double> values(raw.size());
            std::memcpy(values.data(), raw.data(), raw.size() * 8);
            h.FeedDouble(p, i, ToLanes(values));
        }
        else
            h.FeedMask(p, i, ToLanes(Read<uint32_t>(file)));
    }
    h.Run(kSamples);
    std::vector<uint8_t> check;
    if (fs::exists(s_dir / (name + ".check0.bin")))
        check = Read<uint8_t>(name + ".check0.bin");
    for (int out = 0; out < p->GetOutputCount(); ++out)
    {
        const int type = p->m_outputs[static_cast<size_t>(out)]->GetType();
        const bool mask = type == kConnectorTypeStreamBoolean;
        const std::string file = name + ".out" + std::to_string(out) + ".bin";
        int failures = 0;
        auto compare = [&](auto expected, auto got, int s, int lane)
        {
            const size_t at = static_cast<size_t>(4 * s + lane);
            const int how = check.empty() ? 0 : check[at];
            bool same = expected == got || (!mask && IsNan(expected) && IsNan(got));
            if (how == 1)
                same = std::abs(AsReal(got) - AsReal(expected)) <=
                       std::ldexp(1.5, -12) * std::abs(AsReal(expected));
            else if (how == 2)
                same = true;
            if (!same && ++failures <= 8)
                ADD_FAILURE() << name << " output " << out << " sample " << s << " lane " << lane
                              << ": expected 0x" << std::hex << +expected << " got 0x" << +got
                              << std::dec << " (" << AsReal(expected) << " / " << AsReal(got)
                              << ")";
        };
        if (GetStreamSlotSize(type) == 32)
        {
            const std::vector<uint64_t> expected = Read<uint64_t>(file);
            ASSERT_EQ(expected.size(), static_cast<size_t>(4 * kSamples));
            for (int s = 0; s < kSamples; ++s)
            {
                const std::array<double, 4> lanes = h.DoubleLanes(p, out, s);
                for (int lane = 0; lane < 4; ++lane)
                {
                    uint64_t got;
                    std::memcpy(&got, &lanes[static_cast<size_t>(lane)], 8);
                    compare(expected[static_cast<size_t>(4 * s + lane)], got, s, lane);
                }
            }
        }
        else
        {
            const std::vector<uint32_t> expected = Read<uint32_t>(file);
            ASSERT_EQ(expected.size(), static_cast<size_t>(4 * kSamples));
            for (int s = 0; s < kSamples; ++s)
            {
                const std::array<uint32_t, 4> lanes = h.Masks(p, out, s);
                for (int lane = 0; lane < 4; ++lane)
                    compare(expected[static_cast<size_t>(4 * s + lane)],
                            lanes[static_cast<size_t>(lane)], s, lane);
            }
        }
        EXPECT_EQ(failures, 0) << name << " output " << out;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, Oracle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "Id" + std::to_string(info.param.typeId) + "_" +
                                    info.param.name;
                         });

// ---- the named cases ----

namespace
{
// The first sample's four lanes of `typeId` fed constant lanes.
std::array<float, 4> Once(int typeId, std::array<float, 4> in0, std::array<float, 4> in1 = {})
{
    Harness h(1);
    CInstStreamBase* p = h.Add(typeId);
    h.Feed(p, 0, {{{in0[0]}, {in0[1]}, {in0[2]}, {in0[3]}}});
    if (p->GetInputCount() > 1)
        h.Feed(p, 1, {{{in1[0]}, {in1[1]}, {in1[2]}, {in1[3]}}});
    h.Run(1);
    return h.Lanes(p, 0, 0);
}
} // namespace

TEST(StreamMaths, DividingByAnUnlinkedInputGivesInfinitiesOrNan)
{
    Harness h(1);
    CInstStreamBase* div = h.Add(294);
    h.Feed(div, 0, {{{1.0f}, {-2.0f}, {0.0f}, {-0.0f}}});
    h.Run(1);
    const std::array<float, 4> q = h.Lanes(div, 0, 0);
    EXPECT_EQ(q[0], INFINITY);
    EXPECT_EQ(q[1], -INFINITY);
    EXPECT_TRUE(std::isnan(q[2]));
    EXPECT_TRUE(std::isnan(q[3]));
}

TEST(StreamMaths, MinAndMaxAnswerIn1WhereIn0IsNanAndTheNanWhereIn1IsNan)
{
    const float nan = NAN;
    for (int id : {86, 85})
    {
        const std::array<float, 4> r = Once(id, {nan, 1.0f, nan, 2.0f}, {3.0f, nan, nan, 2.0f});
        EXPECT_EQ(r[0], 3.0f) << id;
        EXPECT_TRUE(std::isnan(r[1])) << id;
        EXPECT_TRUE(std::isnan(r[2])) << id;
        EXPECT_EQ(r[3], 2.0f) << id;
    }
}

TEST(StreamMaths, TheFloatReciprocalIsApproximateAndTheDoubleOneExact)
{
    const float r = Once(38, {3.0f, 3.0f, 3.0f, 3.0f})[0];
    EXPECT_NE(r, 1.0f / 3.0f);
    EXPECT_LE(std::abs(r - 1.0f / 3.0f), 1.0f / 4096.0f);
    Harness h(1);
    CInstStreamBase* p = h.Add(1132);
    h.FeedDouble(p, 0, primtest::Same(std::vector<double>{3.0}));
    h.Run(1);
    EXPECT_EQ(h.DoubleLanes(p, 0, 0), (std::array<double, 4>{1 / 3.0, 1 / 3.0, 1 / 3.0, 1 / 3.0}));
}

TEST(StreamMaths, GreaterIsTrueWithNanAndTheOthersFalse)
{
    const float nan = NAN;
    struct Row
    {
        int id;
        uint32_t withNan;
    };
    for (Row row : {Row{1123, 0u}, {318, 0u}, {319, 0u}, {320, ~0u}, {321, ~0u}})
    {
        Harness h(1);
        CInstStreamBase* p = h.Add(row.id);
        h.Feed(p, 0, {{{nan}, {1.0f}, {nan}, {1.0f}}});
        h.Feed(p, 1, {{{1.0f}, {nan}, {nan}, {1.0f}}});
        h.Run(1);
        const std::array<uint32_t, 4> m = h.Masks(p, 0, 0);
        for (int lane = 0; lane < 3; ++lane)
            EXPECT_EQ(m[static_cast<size_t>(lane)], row.withNan) << row.id << " lane " << lane;
        // 1 against 1: equal, not less, less or equal, not greater, greater or equal.
        const bool equalHolds = row.id == 1123 || row.id == 319 || row.id == 321;
        EXPECT_EQ(m[3], equalHolds ? ~0u : 0u) << row.id;
    }
}

TEST(StreamMaths, FloorTruncatesAndRoundGoesToEven)
{
    EXPECT_EQ(Once(1122, {-0.5f, -1.5f, 1.5f, 2.9f}), (std::array<float, 4>{0, -1, 1, 2}));
    EXPECT_FALSE(std::signbit(Once(1122, {-0.5f, 0, 0, 0})[0]));
    EXPECT_EQ(Once(1121, {2.5f, 3.5f, -2.5f, 0.5f}), (std::array<float, 4>{2, 4, -2, 0}));
    const float big = 3e9f, nan = NAN;
    EXPECT_EQ(
        Once(1121, {big, -big, nan, 2147483648.0f}),
        (std::array<float, 4>{-2147483648.0f, -2147483648.0f, -2147483648.0f, -2147483648.0f}));
}

TEST(StreamMaths, SelectTakesIn1ExactlyWhereAComparisonIsTrue)
{
    Harness h(256);
    CInstStreamBase* lt = h.Add(318);
    CInstStreamBase* select = h.Add(1139);
    h.Connect(lt, 0, select, 2);
    std::vector<float> a, b, x, y;
    for (int i = 0; i < 256; ++i)
    {
        a.push_back(std::sin(0.1f * static_cast<float>(i)));
        b.push_back(std::cos(0.07f * static_cast<float>(i)));
        x.push_back(static_cast<float>(i));
        y.push_back(-static_cast<float>(i));
    }
    h.Feed(lt, 0, {a, b, a, b});
    h.Feed(lt, 1, {b, a, a, std::vector<float>{0.5f}});
    h.Feed(select, 0, primtest::Same(x));
    h.Feed(select, 1, primtest::Same(y));
    h.Run(256);
    for (int s = 0; s < 256; ++s)
    {
        const std::array<uint32_t, 4> test = h.Masks(lt, 0, s);
        const std::array<float, 4> picked = h.Lanes(select, 0, s);
        for (size_t lane = 0; lane < 4; ++lane)
            EXPECT_EQ(picked[lane], test[lane] ? -static_cast<float>(s) : static_cast<float>(s))
                << s << " lane " << lane;
    }
}

TEST(StreamMaths, SelectCountsZeroAndMinusZeroAsFalseAndAnyOtherPatternAsTrue)
{
    for (int id : {1139, 1140})
    {
        Harness h(1);
        CInstStreamBase* p = h.Add(id);
        if (id == 1139)
        {
            h.Feed(p, 0, primtest::Same(std::vector<float>{1.0f}));
            h.Feed(p, 1, primtest::Same(std::vector<float>{2.0f}));
        }
        else
        {
            h.FeedDouble(p, 0, primtest::Same(std::vector<double>{1.0}));
            h.FeedDouble(p, 1, primtest::Same(std::vector<double>{2.0}));
        }
        h.FeedMask(p, 2, {{{0u}, {0x80000000u}, {0xFFFFFFFFu}, {1u}}});
        h.Run(1);
        std::array<double, 4> got{};
        if (id == 1139)
            for (size_t lane = 0; lane < 4; ++lane)
                got[lane] = h.Lanes(p, 0, 0)[lane];
        else
            got = h.DoubleLanes(p, 0, 0);
        EXPECT_EQ(got, (std::array<double, 4>{1, 1, 2, 2})) << id;
    }
}

TEST(StreamMaths, UnpackPutsEachLaneInLaneZeroOfItsOutputAndLeavesTheOthersZero)
{
    Harness h(1);
    CInstStreamBase* p = h.Add(206);
    h.Feed(p, 0, {{{1.0f}, {2.0f}, {3.0f}, {4.0f}}});
    h.Run(1);
    for (int out = 0; out < 4; ++out)
        EXPECT_EQ(h.Lanes(p, out, 0), (std::array<float, 4>{static_cast<float>(out + 1), 0, 0, 0}))
            << out;
}
