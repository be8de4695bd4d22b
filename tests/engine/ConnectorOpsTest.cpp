// The connector-operation table and the ways answers combine: the number of operations each
// class takes part in (a change to a site column shows here), the parameter lists the rows
// give, and the fan-out templates the connectors and the wireless pair share.
#include "engine/ConnectorOps.h"
#include "engine/CInstInput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace
{
// A row adds one to either pushes or pulls, and one to each site counter whose column is not NONE.
// The Edge and Wire columns are split by direction: allIn and wirelessIn count pulls, allOut and
// wirelessOut count pushes.
struct SiteCounts
{
    int rows = 0, pushes = 0, pulls = 0;
    int base = 0, input = 0, output = 0, link = 0;
    int allIn = 0, allOut = 0, wirelessIn = 0, wirelessOut = 0, module = 0;
};

// The site is the text of a table column, as the macro below turns the column into a string. The
// bool is added to an int, so a row that takes part counts as 1 and a NONE row as 0.
bool TakesPart(const char* site)
{
    return std::strcmp(site, "NONE") != 0;
}

// Expands the table inside this function body: each row becomes a block that updates the local c.
// The macro must therefore be defined before the include, use the name c, and be undefined
// afterwards so that it does not reach other code.
SiteCounts CountSites()
{
    SiteCounts c;
// Any Kind other than PUSH is counted as a pull. The # operator takes the argument as it is spelt
// in the row, without expanding it, so the columns are compared as written. The parameter list
// must match the columns of the table one for one, even for those not used here.
#define KESTRUNE_CONNECTOR_OP(Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs, Base,    \
                              In, Out, Link, Edge, Wire, Module, Message)                          \
    {                                                                                              \
        const bool push = std::strcmp(#Kind, "PUSH") == 0;                                         \
        ++c.rows;                                                                                  \
        ++(push ? c.pushes : c.pulls);                                                             \
        c.base += TakesPart(#Base);                                                                \
        c.input += TakesPart(#In);                                                                 \
        c.output += TakesPart(#Out);                                                               \
        c.link += TakesPart(#Link);                                                                \
        (push ? c.allOut : c.allIn) += TakesPart(#Edge);                                           \
        (push ? c.wirelessOut : c.wirelessIn) += TakesPart(#Wire);                                 \
        c.module += TakesPart(#Module);                                                            \
    }
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP
    return c;
}
} // namespace

TEST(ConnectorOps, EveryClassTakesPartInItsOperations)
{
    const SiteCounts c = CountSites();
    // Each row is either a push or a pull, so these three have to agree: 36 + 55 = 91.
    EXPECT_EQ(c.rows, 91);
    EXPECT_EQ(c.pushes, 36); // 35 L2R_ and T_Event
    EXPECT_EQ(c.pulls, 55);
    EXPECT_EQ(c.base, 91);
    EXPECT_EQ(c.input, 89);  // not R2L_GetOffset (GetStreamOffset) and R2L_GetNull
    EXPECT_EQ(c.output, 90); // not R2L_GetNull
    EXPECT_EQ(c.link, 90);
    // Measured against their own direction: 53 of the 55 pulls and 32 of the 36 pushes have an
    // Edge entry, and the Wire column has one fewer each way.
    EXPECT_EQ(c.allIn, 53);
    EXPECT_EQ(c.allOut, 32);
    EXPECT_EQ(c.wirelessIn, 52);
    EXPECT_EQ(c.wirelessOut, 31);
    EXPECT_EQ(c.module, 85);
}

// The index sits between the lead and the tail parameters; either part may be empty.
static_assert(
    std::is_same_v<void(KESTRUNE_OP_WITH_INDEX((), int index, (bool flag))), void(int, bool)>);
// The macro result serves as the parameter list of a function type, so a missing or stray comma
// stops the build instead of failing a test.
static_assert(std::is_same_v<void(KESTRUNE_OP_WITH_INDEX((float a, char b), int index, ())),
                             void(float, char, int)>);
// Two empty lists must leave nothing at all, and one empty list must not leave its comma behind.
static_assert(std::is_same_v<void(KESTRUNE_OP_JOIN((), ())), void()>);
static_assert(std::is_same_v<void(KESTRUNE_OP_JOIN((), (bool flag))), void(bool)>);
static_assert(std::is_same_v<void(KESTRUNE_OP_JOIN((int a), (bool flag))), void(int, bool)>);

TEST(ConnectorOps, FoldSumsWrapsAndJoins)
{
    // INT32_MAX + 1 has to wrap to INT32_MIN before the 5 is added. Plain signed addition would be
    // undefined on overflow, so the expected value fixes the wrapping.
    const std::vector<int> ints = {INT32_MAX, 1, 5};
    EXPECT_EQ(fan_out::Fold<int>(ints, [](int v) { return v; }), INT32_MIN + 5);
    const std::vector<float> floats = {0.5f, 0.25f};
    EXPECT_FLOAT_EQ(fan_out::Fold<float>(floats, [](float v) { return v; }), 0.75f);
    const std::vector<const char*> texts = {"ab", "", "c"};
    // For text the fold joins the answers in list order, and an empty text adds nothing.
    EXPECT_EQ(fan_out::Fold<CString>(texts, [](const char* t) { return CString(t); }),
              CString("abc"));
    // With nobody to ask, the sum is the zero value of the result type.
    EXPECT_EQ(fan_out::Fold<int>(std::vector<int>{}, [](int v) { return v; }), 0);
}

TEST(ConnectorOps, AnyStopsAtTheFirstTrueAnswer)
{
    const std::vector<bool> answers = {false, true, true};
    // Counts the calls, since the result alone would not show whether the third element was asked
    // after the second had said true.
    int asked = 0;
    EXPECT_TRUE(fan_out::Any(answers,
                             [&](bool b)
                             {
                                 ++asked;
                                 return b;
                             }));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(fan_out::Any(std::vector<bool>{false}, [](bool b) { return b; }));
}

TEST(ConnectorOps, FirstAndEvery)
{
    const std::vector<int> none;
    // An empty list has no first answer, so the result is the zero value of the return type, here
    // a null pointer.
    EXPECT_EQ(fan_out::First<int*>(none, [](int) { return static_cast<int*>(nullptr) + 1; }),
              nullptr);
    const std::vector<int> list = {3, 4};
    // Only the first element decides: 3 * 10 = 30, and the 4 has no influence.
    EXPECT_EQ(fan_out::First<int>(list, [](int v) { return v * 10; }), 30);
    std::vector<int> seen;
    fan_out::Every(list, [&](int v) { seen.push_back(v); });
    EXPECT_EQ(seen, list);
}

TEST(ConnectorOps, ArraysSumElementByElementIntoTheOwnVector)
{
    std::vector<int32_t> a = {1, 2, 3}, b = {10};
    InputSumBuffer buffer;
    // Gives ArraySum the buffer that will own a computed sum. The pointer it returns then points
    // into this buffer and is valid only as long as the buffer keeps that array.
    auto own = [&]() -> InputSumBuffer& { return buffer; };
    const std::vector<std::vector<int32_t>*> one = {&a};
    EXPECT_EQ(fan_out::ArraySum<std::vector<int32_t>*>(
                  one, [](auto* v) { return v; }, own),
              &a);
    EXPECT_EQ(buffer.intArray, nullptr); // one answer is passed on as it is
    // A null answer is skipped, and the shorter array counts as zero past its end: 1 + 10 = 11,
    // then 2 and 3 stay as they are.
    const std::vector<std::vector<int32_t>*> two = {&a, nullptr, &b};
    std::vector<int32_t>* sum = fan_out::ArraySum<std::vector<int32_t>*>(
        two, [](auto* v) { return v; }, own);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum, buffer.intArray.get());
    EXPECT_EQ(*sum, (std::vector<int32_t>{11, 2, 3}));
}
