// Area and array connectors of the Ruby component: an Area, FloatArray, IntArray or
// StringArray input reaches the script as an Array (empty when the source answers none), and
// the pulls of such outputs make the output's kept value from the Array in @outs with the pull
// table's element conversions.
#include "components/ruby/CInstRubyEdit.h"
#include "platform/app/CAppSettings.h"
#include "tests/ruby/RubyNet.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace modeltest;

namespace
{
struct Net : RubyTest::SourceNet
{
    using SourceNet::SourceNet;
    // Fires the source and answers what the script made of its value.
    std::string Fired()
    {
        source->Fire();
        EXPECT_STREQ(ruby->GetErrorText().GetString(), "");
        return sink->PullString().GetString();
    }
};

// A Ruby component whose output 0 has the type, after the code sent its value.
struct Sent : Net
{
    Sent(int outType, const char* code) : Net(kFloat, outType, code) { source->Fire(); }
};
} // namespace

TEST(RubyArrayConnectors, AreaAndArrayInputsReachTheScriptAsArrays)
{
    AreaValue area{1.5f, -2.0f, 3.25f, 4.0f};
    std::vector<float> floats{0.5f, -2.0f};
    std::vector<int32_t> ints{3, -4, INT32_MAX};
    std::vector<CString> strings{"a", "b c", ""};
    struct Row
    {
        int type;
        bool answers; // false: the source answers null
        const char* expect;
    };
    const Row rows[] = {
        {kArea, true, "[1.5, -2.0, 3.25, 4.0]"},
        {kArea, false, "[]"},
        {kFloatArray, true, "[0.5, -2.0]"},
        {kFloatArray, false, "[]"},
        {kIntArray, true, "[3, -4, 2147483647]"},
        {kIntArray, false, "[]"},
        {kStringArray, true, "[\"a\", \"b c\", \"\"]"},
        {kStringArray, false, "[]"},
    };
    for (const char* code : {"output @in.inspect", "def event(c, v, t)\n output v.inspect\nend"})
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(code) + " / type " + std::to_string(row.type));
            Net net(row.type, kString, code);
            net.source->area = row.answers ? &area : nullptr;
            net.source->floats = row.answers ? &floats : nullptr;
            net.source->ints = row.answers ? &ints : nullptr;
            net.source->strings = row.answers ? &strings : nullptr;
            EXPECT_EQ(net.Fired(), row.expect);
        }
}

TEST(RubyArrayConnectors, AnIntArrayPullConvertsEachElement)
{
    struct Row
    {
        const char* code;
        std::vector<int32_t> expect;
    };
    const Row rows[] = {
        // Floats truncate toward zero; a String gives its leading integer; true 1, others 0.
        {"output [1.7, '12abc', true, nil]", {1, 12, 1, 0}},
        {"output [-1.7, ' -8', 'x', false, [1], 2 ** 32 + 5, -(2 ** 70) - 1]",
         {-1, -8, 0, 0, 0, 5, -1}},
        {"output [1e20, 0.0 / 0]", {INT32_MIN, INT32_MIN}}, // no 32-bit integer
        {"output 5", {}},                                   // not an Array: an empty list
        {"output []", {}},
    };
    for (const Row& row : rows)
    {
        Sent s(kIntArray, row.code);
        std::vector<int32_t>* got = s.ruby->R2L_GetIntArray(s.ruby->NewStamp(), 0);
        ASSERT_NE(got, nullptr) << row.code;
        EXPECT_EQ(*got, row.expect) << row.code;
    }
}

TEST(RubyArrayConnectors, FloatAndStringArrayPullsConvertEachElement)
{
    Sent floats(kFloatArray, "output [1.25, 3, '2.5x', ' -1e2', true, nil, 'x']");
    std::vector<float>* f = floats.ruby->R2L_GetFloatArray(floats.ruby->NewStamp(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(*f, (std::vector<float>{1.25f, 3.0f, 2.5f, -100.0f, 1.0f, 0.0f, 0.0f}));

    CAppSettings* settings = GetAppSettings();
    const bool exact = settings->m_displayExactFloats;
    struct Row
    {
        bool exact;
        std::vector<CString> expect;
    };
    const Row rows[] = {
        // Floats are narrowed to float32 first; Integers "%d" (their low 32 bits).
        {false, {"0.3", "7", "-3", "txt", "True", "", "", "1e+10"}},
        {true, {"0.30000001", "7", "-3", "txt", "True", "", "", "1e+10"}},
    };
    for (const Row& row : rows)
    {
        settings->m_displayExactFloats = row.exact;
        Sent s(kStringArray, "output [0.3, 7, 2 ** 32 - 3, 'txt', true, false, nil, 1e10]");
        std::vector<CString>* got = s.ruby->R2L_GetStringArray(s.ruby->NewStamp(), 0);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*got, row.expect) << row.exact;
    }
    settings->m_displayExactFloats = exact;
}

TEST(RubyArrayConnectors, AnAreaPullTakesUpToFourNumbers)
{
    struct Row
    {
        const char* code;
        float x, y, width, height;
    };
    const Row rows[] = {
        {"output [1, 2.5]", 1, 2.5f, 0, 0},
        {"output [1, 2, 3, 4, 5]", 1, 2, 3, 4},
        {"output ['1', nil, 3, 4.5]", 0, 0, 3, 4.5f},
        {"output 5", 0, 0, 0, 0}, // not an Array: a new empty area
    };
    for (const Row& row : rows)
    {
        Sent s(kArea, row.code);
        AreaValue* got = s.ruby->R2L_GetArea(s.ruby->NewStamp(), 0);
        ASSERT_NE(got, nullptr) << row.code;
        EXPECT_EQ(got->x, row.x) << row.code;
        EXPECT_EQ(got->y, row.y) << row.code;
        EXPECT_EQ(got->width, row.width) << row.code;
        EXPECT_EQ(got->height, row.height) << row.code;
    }
}

TEST(RubyArrayConnectors, APullAnswersTheOutputsKeptValueOrNull)
{
    Sent s(kIntArray, "output [@in.to_i, 2]");
    std::vector<int32_t>* first = s.ruby->R2L_GetIntArray(s.ruby->NewStamp(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, (std::vector<int32_t>{0, 2}));
    // The same kept value, made anew from what @outs holds now.
    s.source->f = 9;
    s.source->Fire();
    EXPECT_EQ(s.ruby->R2L_GetIntArray(s.ruby->NewStamp(), 0), first);
    EXPECT_EQ(*first, (std::vector<int32_t>{9, 2}));
    EXPECT_EQ(s.sink->PullInt(), 0); // the sink pulls an Int: it is no IntArray output

    // Another output type, an output that does not exist, and no element in @outs: null.
    EXPECT_EQ(s.ruby->R2L_GetFloatArray(s.ruby->NewStamp(), 0), nullptr);
    EXPECT_EQ(s.ruby->R2L_GetStringArray(s.ruby->NewStamp(), 0), nullptr);
    EXPECT_EQ(s.ruby->R2L_GetArea(s.ruby->NewStamp(), 0), nullptr);
    EXPECT_EQ(s.ruby->R2L_GetIntArray(s.ruby->NewStamp(), 1), nullptr);
    Net quiet(kFloat, kIntArray, "x = 1");
    EXPECT_EQ(quiet.ruby->R2L_GetIntArray(quiet.ruby->NewStamp(), 0), nullptr);
}
