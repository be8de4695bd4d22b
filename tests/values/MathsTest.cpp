// The generic maths operators and the float operators against outside answers: libm through
// ctypes with c_float and numpy float32 (tests/fixtures/values/*.py), and the literal values
// every float32 implementation gives.
#include "components/values/CInstAllMaths.h"
#include "components/values/CInstFloatOps.h"
#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"
#include "tests/values/ValuesTestSupport.h"

#include <cmath>
#include <limits>
#include <map>

using namespace valuestest;

namespace
{
// Compares the maths and float components with literal results, with the output of the oracle
// scripts and, for the ramp, with a simulated clock. FloatPair, IntPair and FloatArrays each
// bundle an engine, one operator and its two sources, so a test sets operands and pulls a result.
// Pulls take a new stamp because an array result is kept for its stamp. The logarithm and the
// power keep their result until a trigger, so they have to be triggered after their operands are
// set. Float results are compared exactly, without a tolerance.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// A two-operand generic operator of `typeId` with Float sources at both inputs.
struct FloatPair
{
    // Linking Float sources to both inputs settles the operator's type. The engine t is declared
    // further down but is already constructed when this body runs.
    explicit FloatPair(int typeId)
    {
        op = Make(t, typeId);
        a = Feed(t, op, 0, kFloat);
        b = Feed(t, op, 1, kFloat);
    }
    // Sets both operands before the one pull; the new stamp makes the operator compute afresh, so
    // a pair can be used for many operands.
    float operator()(float x, float y)
    {
        a->f = x;
        b->f = y;
        return op->m_outputs[0]->R2L_GetFloat(op->NewStamp());
    }
    TestEngine t;
    CInst* op;
    TestSource* a;
    TestSource* b;
};

// The Int counterpart of FloatPair: with Int on both sides the operator uses its integer form,
// which wraps where floats would round.
struct IntPair
{
    explicit IntPair(int typeId)
    {
        op = Make(t, typeId);
        a = Feed(t, op, 0, kInt);
        b = Feed(t, op, 1, kInt);
    }
    int32_t operator()(int32_t x, int32_t y)
    {
        a->i = x;
        b->i = y;
        return op->m_outputs[0]->R2L_GetInt(op->NewStamp());
    }
    TestEngine t;
    CInst* op;
    TestSource* a;
    TestSource* b;
};

// Two array (or array and plain) sources of float arrays.
struct FloatArrays
{
    // The two types are given separately so that one side can be a plain Float; for such a side
    // the tests set the source's f instead of the array.
    FloatArrays(int typeId, int typeA, int typeB)
    {
        op = Make(t, typeId);
        a = Feed(t, op, 0, typeA);
        b = Feed(t, op, 1, typeB);
        // The sources keep pointers to the members, so a test may refill the arrays between pulls,
        // but the struct has to stay where it was built.
        a->floats = &arrayA;
        b->floats = &arrayB;
    }
    // Returns a copy, which later pulls cannot change. A null result comes back as an empty
    // vector, but the check above it has then already failed, so it cannot pass for an expected
    // empty array.
    std::vector<float> Pull()
    {
        const std::vector<float>* r = op->m_outputs[0]->R2L_GetFloatArray(op->NewStamp());
        EXPECT_NE(r, nullptr);
        return r ? *r : std::vector<float>{};
    }
    TestEngine t;
    CInst* op;
    TestSource* a;
    TestSource* b;
    std::vector<float> arrayA, arrayB;
};

// The keys are the operator names that float_oracle.py prints.
const std::map<std::string, int> kOperatorIds = {{"add", 1042}, {"sub", 1043},   {"mul", 1044},
                                                 {"div", 1045}, {"max", 1046},   {"min", 1047},
                                                 {"mod", 1170}, {"atan2", 1194}, {"hypot", 1199}};
// Kept apart from the operators because these have one input and are tested through trigger and
// pull.
const std::map<std::string, int> kUnaryIds = {
    {"sin", 410},  {"cos", 411},  {"tan", 412},  {"asin", 413}, {"acos", 414},
    {"atan", 415}, {"sinh", 416}, {"cosh", 417}, {"tanh", 418}, {"log10", 240}};

std::vector<float> FloatsOfHexList(const std::string& text)
{
    std::vector<float> v;
    // A lone "-" stands for an empty array.
    if (text == "-")
        return v;
    for (const std::string& h : Split(text, ','))
        v.push_back(FloatOfHex(h));
    return v;
}
} // namespace

TEST(GenericMaths, TheLiteralValuesOfFloatOperands)
{
    struct Case
    {
        int typeId;
        float a, b, expected;
    };
    // Division by zero gives +infinity whatever the signs, even for -1 / 0 and 0 / 0, and modulo
    // zero gives 0. The remainder takes the sign of A: -7.5 by 2 leaves -1.5. For 1194 input A is
    // x and input B is y, so (0, 1) gives half of pi and (-1, 0) gives pi.
    const Case cases[] = {
        {1042, 1.5f, 2.25f, 3.75f},       {1043, 1.5f, 2.25f, -0.75f},
        {1044, 1.5f, 2.25f, 3.375f},      {1045, 1.5f, 2.25f, 0.666666687f},
        {1046, 1.5f, 2.25f, 2.25f},       {1047, 1.5f, 2.25f, 1.5f},
        {1170, 1.5f, 2.25f, 1.5f},        {1194, 1.5f, 2.25f, 0.982793748f},
        {1199, 1.5f, 2.25f, 2.70416355f}, {1194, 0.0f, 1.0f, 1.57079637f},
        {1194, -1.0f, 0.0f, 3.14159274f}, {1045, 1.0f, 0.0f, kInf},
        {1045, -1.0f, 0.0f, kInf},        {1045, 0.0f, 0.0f, kInf},
        {1045, 1.0f, -0.0f, kInf},        {1170, 7.5f, 0.0f, 0.0f},
        {1170, -7.5f, 2.0f, -1.5f},       {1047, 2.0f, NAN, 2.0f},
        {1046, 2.0f, NAN, 2.0f},
    };
    for (const Case& c : cases)
    {
        FloatPair op(c.typeId);
        EXPECT_EQ(op(c.a, c.b), c.expected) << c.typeId << " " << c.a << " " << c.b;
    }
    FloatPair max(1046);
    // A NaN in A is returned, while a NaN in B was passed over in the table above: where the
    // comparison cannot decide, max and min both keep A.
    EXPECT_TRUE(std::isnan(max(NAN, 2.0f)));
    // An input adds up its links from 0, so a -0 does not arrive through one: the form itself.
    EXPECT_TRUE(std::signbit(CInstAllMax::Float(-0.0f, 0.0f, true, true)));
    // On a tie the first operand is kept too: max(-0, 0) is -0 and min(0, -0) is +0.
    EXPECT_FALSE(std::signbit(CInstAllMin::Float(0.0f, -0.0f, true, true)));
    FloatPair min(1047);
    EXPECT_TRUE(std::isnan(min(NAN, 2.0f)));
}

// The integer forms, including the two the processor faults on.
TEST(GenericMaths, IntegersWrapAndNeverFault)
{
    struct Case
    {
        int typeId;
        int32_t a, b, expected;
    };
    // Division truncates toward zero, so -7 / 2 is -3 and -7 modulo 3 is -1. A zero divisor gives
    // 0 here, not the infinity of the Float form. kIntMin / -1 would be 2147483648, which does not
    // fit, and wraps to kIntMin with remainder 0. 65536 * 65536 is 2^32, whose low 32 bits are 0.
    const Case cases[] = {
        {1042, 2147483647, 1, kIntMin},
        {1043, kIntMin, 1, 2147483647},
        {1044, 65536, 65536, 0},
        {1045, 7, 2, 3},
        {1045, -7, 2, -3},
        {1045, 7, 0, 0},
        {1045, kIntMin, -1, kIntMin},
        {1170, -7, 3, -1},
        {1170, 7, 0, 0},
        {1170, kIntMin, -1, 0},
        {1046, 3, -4, 3},
        {1047, 3, -4, -4},
    };
    for (const Case& c : cases)
    {
        IntPair op(c.typeId);
        EXPECT_EQ(op(c.a, c.b), c.expected) << c.typeId << " " << c.a << " " << c.b;
    }
}

TEST(GenericMaths, ArraysCombineElementByElement)
{
    struct Case
    {
        int typeId;
        std::vector<float> a, b, expected;
    };
    // The result is as long as the longer array. Past the end of the shorter one add, subtract,
    // multiply, divide and modulo count 0: {10} - {1, 2, 3} gives {9, -2, -3}, and dividing there
    // gives infinity. Max and min keep the element that exists instead, so {-1, -2, -3} against
    // {10} gives {10, -2, -3} and not zeros.
    const Case cases[] = {
        {1042, {1, 2, 3}, {10}, {11, 2, 3}},
        {1043, {1, 2, 3}, {10}, {-9, 2, 3}},
        {1044, {1, 2, 3}, {10}, {10, 0, 0}},
        {1045, {1, 2, 3}, {10}, {0.100000001f, kInf, kInf}},
        {1170, {1, 2, 3}, {10}, {1, 0, 0}},
        {1046, {1, 2, 3}, {10}, {10, 2, 3}},
        {1047, {1, 2, 3}, {10}, {1, 2, 3}},
        {1043, {10}, {1, 2, 3}, {9, -2, -3}},
        {1046, {10}, {1, 2, 3}, {10, 2, 3}},
        {1046, {-1, -2, -3}, {10}, {10, -2, -3}},
        {1042, {}, {}, {}},
    };
    for (const Case& c : cases)
    {
        FloatArrays op(c.typeId, kFloatArray, kFloatArray);
        op.arrayA = c.a;
        op.arrayB = c.b;
        EXPECT_EQ(op.Pull(), c.expected) << c.typeId;
    }
    // A plain operand stands at every position; it does not lengthen the result.
    FloatArrays sub(1043, kFloat, kFloatArray);
    sub.a->f = 2;
    sub.arrayB = {1, 2, 3};
    // The plain 2 is used for each element: 2 - 1, 2 - 2, 2 - 3.
    EXPECT_EQ(sub.Pull(), (std::vector<float>{1, 0, -1}));
    FloatArrays div(1045, kFloat, kFloatArray);
    div.a->f = 2;
    div.arrayB = {1, 2, 3};
    EXPECT_EQ(div.Pull(), (std::vector<float>{2, 1, 0.666666687f}));
    FloatArrays alone(1042, kFloat, kFloatArray);
    alone.a->f = 5;
    // The array side is empty, so the result is empty as well and not {5}.
    EXPECT_EQ(alone.Pull(), std::vector<float>{});
}

TEST(GenericMaths, AnArrayIsComputedOncePerStamp)
{
    FloatArrays add(1042, kFloatArray, kFloatArray);
    add.arrayA = {1, 2};
    add.arrayB = {1};
    const uint32_t stamp = add.op->NewStamp();
    const std::vector<float>* first = add.op->m_outputs[0]->R2L_GetFloatArray(stamp);
    // The operand changes between two pulls with one stamp. The second still returns the same
    // vector with {1 + 1, 2}; only the new stamp in Pull gives {5 + 1, 5}.
    add.arrayA = {5, 5};
    const std::vector<float>* second = add.op->m_outputs[0]->R2L_GetFloatArray(stamp);
    EXPECT_EQ(first, second);
    EXPECT_EQ(*second, (std::vector<float>{2, 2}));
    EXPECT_EQ(add.Pull(), (std::vector<float>{6, 5}));
}

TEST(GenericMaths, IntArraysAndAbsAndSum)
{
    TestEngine t;
    auto* add = Make(t, 1042);
    Feed(t, add, 0, kInt)->i = 2;
    std::vector<int32_t> ints{1, 2, 3};
    Feed(t, add, 1, kIntArray)->ints = &ints;
    EXPECT_EQ(*add->m_outputs[0]->R2L_GetIntArray(add->NewStamp()),
              (std::vector<int32_t>{3, 4, 5}));

    auto* abs = Make(t, 1166);
    Feed(t, abs, 0, kInt)->i = kIntMin;
    // The absolute value of kIntMin does not fit into an int, so it stays negative.
    EXPECT_EQ(abs->m_outputs[0]->R2L_GetInt(abs->NewStamp()), kIntMin);
    auto* absArray = Make(t, 1166);
    std::vector<float> floats{-1.5f, 2, -0.0f};
    Feed(t, absArray, 0, kFloatArray)->floats = &floats;
    const std::vector<float> absolute =
        *absArray->m_outputs[0]->R2L_GetFloatArray(absArray->NewStamp());
    EXPECT_EQ(absolute, (std::vector<float>{1.5f, 2, 0}));
    // EXPECT_EQ takes -0 and 0 for equal, so the cleared sign needs its own check.
    EXPECT_FALSE(std::signbit(absolute[2]));

    auto* sum = Make(t, 1168);
    std::vector<float> tenths{0.1f, 0.2f, 0.3f};
    Feed(t, sum, 0, kFloatArray)->floats = &tenths;
    EXPECT_EQ(sum->m_outputs[0]->R2L_GetFloat(sum->NewStamp()), 0.600000024f);
    auto* intSum = Make(t, 1168);
    // 16777216 is 2^24, beyond which a float cannot hold every integer: adding 1 rounds back to
    // 16777216. The expected result shows that ints are summed in single precision.
    std::vector<int32_t> big{16777216, 1};
    Feed(t, intSum, 0, kIntArray)->ints = &big;
    EXPECT_EQ(intSum->m_outputs[0]->R2L_GetInt(intSum->NewStamp()), 16777216);
    // The float sum, 4294967296, lies outside the int range and comes out as kIntMin; integer
    // wrapping would have given -2.
    std::vector<int32_t> huge{2147483647, 2147483647};
    auto* overflow = Make(t, 1168);
    Feed(t, overflow, 0, kIntArray)->ints = &huge;
    EXPECT_EQ(overflow->m_outputs[0]->R2L_GetInt(overflow->NewStamp()), kIntMin);
    auto* unlinked = Make(t, 1168);
    EXPECT_EQ(unlinked->m_outputs[0]->R2L_GetFloat(unlinked->NewStamp()), 0.0f);
}

TEST(GenericMaths, StringsJoin)
{
    TestEngine t;
    auto* add = Make(t, 1042);
    Feed(t, add, 0, kString)->s = "ab";
    Feed(t, add, 1, kString)->s = "cd";
    EXPECT_STREQ(add->m_outputs[0]->R2L_GetString(add->NewStamp()), "abcd");
    auto* each = Make(t, 1042);
    Feed(t, each, 0, kString)->s = "x";
    std::vector<CString> items{"1", "2"};
    // A plain string joins with each element, so "x" gives "x1" and "x2".
    Feed(t, each, 1, kStringArray)->strings = &items;
    const std::vector<CString> joined = *each->m_outputs[0]->R2L_GetStringArray(each->NewStamp());
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_STREQ(joined[0], "x1");
    EXPECT_STREQ(joined[1], "x2");
    // A pull of another type than the output's answers its empty value without computing.
    EXPECT_STREQ(Make(t, 1043)->R2L_GetString(1, 0), "");
}

TEST(GenericMaths, TriggersPassOncePerStamp)
{
    TestEngine t;
    auto* add = Make(t, 1042);
    auto* sink = Drain(t, add, 0, kFloat);
    const uint32_t stamp = add->NewStamp();
    add->m_inputs[0]->L2R_TriggerId(stamp);
    // Both inputs get the same stamp, and the sink may see it once.
    add->m_inputs[1]->L2R_TriggerId(stamp);
    EXPECT_EQ(sink->triggers, 1);
}

// Every operator and every unary float function over a grid of float32 values, against libm
// and numpy float32.
TEST(FloatOracle, EveryOperatorMatchesTheCLibraryInSinglePrecision)
{
    // One pair per operator serves the whole run. The pointers keep each pair at a fixed address
    // in the map.
    std::map<std::string, std::unique_ptr<FloatPair>> pairs;
    for (const auto& [name, id] : kOperatorIds)
        pairs[name] = std::make_unique<FloatPair>(id);
    TestEngine t;
    std::map<std::string, std::pair<CInst*, TestSource*>> unary;
    for (const auto& [name, id] : kUnaryIds)
    {
        CInst* c = Make(t, id);
        unary[name] = {c, Feed(t, c, 0, kFloat)};
    }
    CInst* pow = Make(t, 99);
    // Input 0 of the power is the exponent and input 1 the base, the reverse of the usual argument
    // order.
    TestSource* exponent = Feed(t, pow, 0, kFloat);
    TestSource* base = Feed(t, pow, 1, kFloat);
    int checked = 0;
    for (const std::string& line : RunOracle("float_oracle.py"))
    {
        const std::vector<std::string> f = Split(line, ' ');
        // The fields are the function's name, two operands and the expected result, the numbers as
        // hex bit patterns so that no digits are lost.
        ASSERT_EQ(f.size(), 4u) << line;
        const float a = FloatOfHex(f[1]);
        const float b = FloatOfHex(f[2]);
        const float expected = FloatOfHex(f[3]);
        float got;
        // An input adds up its links from 0, so a -0 reaches a component as +0: the operator
        // forms take the operands themselves, the one-operand components skip -0.
        if (pairs.count(f[0]))
            got = static_cast<CInstAllMaths*>(pairs[f[0]]->op)->CombineFloats(a, b, true, true);
        else if ((std::signbit(a) && a == 0.0f) || (f[0] == "pow" && std::signbit(b) && b == 0.0f))
            continue;
        else if (f[0] == "pow")
        {
            exponent->f = a;
            base->f = b;
            // The power is computed at its trigger; without this one the pull would return the
            // result of an earlier line.
            pow->m_inputs[0]->L2R_TriggerId(pow->NewStamp());
            got = pow->m_outputs[0]->R2L_GetFloat(pow->NewStamp());
        }
        else
        {
            // For an unknown name operator[] would insert an empty entry, and the null component
            // would then be dereferenced.
            ASSERT_TRUE(unary.count(f[0])) << line;
            auto [c, source] = unary[f[0]];
            source->f = a;
            c->m_inputs[0]->L2R_TriggerId(c->NewStamp());
            got = c->m_outputs[0]->R2L_GetFloat(c->NewStamp());
        }
        // Plain == would reject an expected NaN, so SameFloat compares. The bits are printed
        // because neighbouring floats can look alike in decimal.
        EXPECT_TRUE(SameFloat(got, expected)) << line << " gave " << std::hex << BitsOf(got);
        ++checked;
    }
    // Without this a script that printed nothing would pass, as the loop would have compared
    // nothing.
    EXPECT_GT(checked, 3000);
}

TEST(FloatOracle, ArraysMatchNumpyFloat32)
{
    const std::map<std::string, int> ids = {
        {"add", 1042}, {"sub", 1043}, {"mul", 1044}, {"max", 1046}, {"min", 1047}};
    int checked = 0;
    for (const std::string& line : RunOracle("array_oracle.py"))
    {
        const std::vector<std::string> f = Split(line, ' ');
        ASSERT_EQ(f.size(), 6u) << line;
        // A leading 'p' marks B as a plain number, with its hex digits after it; otherwise the
        // field is a list. Fields 1 and 2 are the operator and A, field 4 the result and field 5
        // the sum of A.
        const bool plainB = f[3][0] == 'p';
        FloatArrays op(ids.at(f[1]), kFloatArray, plainB ? kFloat : kFloatArray);
        op.arrayA = FloatsOfHexList(f[2]);
        if (plainB)
            op.b->f = FloatOfHex(f[3].substr(1));
        else
            op.arrayB = FloatsOfHexList(f[3]);
        const std::vector<float> expected = FloatsOfHexList(f[4]);
        const std::vector<float> got = op.Pull();
        // The loop below indexes both vectors by the size of got, so a difference in length has to
        // stop the test here.
        ASSERT_EQ(got.size(), expected.size()) << line;
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_TRUE(SameFloat(got[k], expected[k])) << line << " at " << k;
        // The in-order float32 sum of A.
        TestEngine t;
        CInst* sum = Make(t, 1168);
        Feed(t, sum, 0, kFloatArray)->floats = &op.arrayA;
        EXPECT_TRUE(SameFloat(sum->m_outputs[0]->R2L_GetFloat(sum->NewStamp()), FloatOfHex(f[5])))
            << line;
        ++checked;
    }
    EXPECT_EQ(checked, 400);
}

TEST(FloatOperators, TheLiteralCases)
{
    TestEngine t;
    CInst* invert = Make(t, 306);
    TestSource* x = Feed(t, invert, 0, kFloat);
    for (float zero : {0.0f, -0.0f})
    {
        x->f = zero;
        // The reciprocal of zero is the largest finite float, where the division operator 1045
        // gives infinity.
        EXPECT_EQ(invert->m_outputs[0]->R2L_GetFloat(invert->NewStamp()), 3.4028235e38f);
    }
    x->f = 4;
    EXPECT_EQ(invert->m_outputs[0]->R2L_GetFloat(invert->NewStamp()), 0.25f);
    CInst* inv = Make(t, 305);
    TestSource* y = Feed(t, inv, 0, kFloat);
    y->f = -0.0f;
    // The input delivers the -0 as +0, and its negation has to come out without a sign bit: 0 - x
    // does that, flipping the sign would not.
    EXPECT_FALSE(std::signbit(inv->m_outputs[0]->R2L_GetFloat(inv->NewStamp())));
    y->f = 2.5f;
    EXPECT_EQ(inv->m_outputs[0]->R2L_GetFloat(inv->NewStamp()), -2.5f);

    // The logarithm keeps its first value until a trigger.
    CInst* log = Make(t, 240);
    TestSource* z = Feed(t, log, 0, kFloat);
    z->f = 1000;
    log->m_inputs[0]->L2R_TriggerId(log->NewStamp());
    EXPECT_EQ(log->m_outputs[0]->R2L_GetFloat(log->NewStamp()), 3.0f);
    z->f = 10;
    // The source now says 10, but without a trigger the 3 computed from 1000 stays.
    EXPECT_EQ(log->m_outputs[0]->R2L_GetFloat(log->NewStamp()), 3.0f);

    CInst* tan = Make(t, 39);
    EXPECT_EQ(tan->GetTypeId(), 412);

    CInst* pow = Make(t, 99);
    Feed(t, pow, 0, kFloat)->f = 3;
    Feed(t, pow, 1, kFloat)->f = 2;
    // Cached at its last trigger (linking triggered it before the values were there).
    pow->m_inputs[0]->L2R_TriggerId(pow->NewStamp());
    // 2 to the power of 3, with the exponent on input 0.
    EXPECT_EQ(pow->m_outputs[0]->R2L_GetFloat(pow->NewStamp()), 8.0f);
}

TEST(FloatOperators, RandomSeededWithOneGivesTheKnownSequence)
{
    TestEngine t;
    auto* rand = Make<CInstFloatRand>(t, 483);
    Feed(t, rand, 1, kInt)->i = 1;
    // Input 1 takes the seed and has to be triggered before input 0, which draws the next number.
    // 41 and 18467 are the familiar first two values of the Microsoft C runtime's rand() after
    // srand(1).
    rand->m_inputs[1]->L2R_TriggerId(rand->NewStamp());
    rand->m_inputs[0]->L2R_TriggerId(rand->NewStamp());
    EXPECT_EQ(rand->m_outputs[0]->R2L_GetInt(rand->NewStamp()), 41);
    rand->m_inputs[0]->L2R_TriggerId(rand->NewStamp());
    EXPECT_EQ(rand->m_outputs[0]->R2L_GetInt(rand->NewStamp()), 18467);
}

// The ramp on a fake clock: ten ticks of 10 ms from 0 to 1 by 0.1, the last exactly 1.
TEST(FloatOperators, TheRampReachesItsTargetExactly)
{
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    SetWindowsTimerLoop(&loop);
    // The sign of the step makes no difference: both runs climb from 0 to 1, since the target
    // gives the direction.
    for (float step : {0.1f, -0.1f})
    {
        TestEngine t;
        auto* slide = Make<CInstFloatSlide>(t, 328);
        TestSource* target = Feed(t, slide, 0, kFloat);
        Feed(t, slide, 1, kInt)->i = 10;
        Feed(t, slide, 2, kFloat)->f = step;
        TestSink* out = Drain(t, slide, 0, kFloat);
        slide->ReLinkStreamInputs(); // as a load ends: the output stands at the target, 0
        target->f = 1.0f;
        slide->m_inputs[0]->L2R_TriggerId(slide->NewStamp());
        std::vector<float> seen;
        // Two ticks more than the ramp needs, so that a ramp running on past its target would be
        // noticed.
        for (int tick = 0; tick < 12; ++tick)
        {
            // A tick is recorded only if it sent something, so seen holds the moves and not the
            // idle ticks.
            const int before = out->triggers;
            loop.Advance(10);
            if (out->triggers > before)
                seen.push_back(slide->m_value);
        }
        ASSERT_EQ(seen.size(), 10u) << step;
        // Adding 0.1f ten times gives about 1.0000001 in single precision, so an exact 1 means
        // that the last step lands on the target instead of passing it.
        EXPECT_EQ(seen.back(), 1.0f);
        EXPECT_EQ(slide->m_pTimer, nullptr);
    }
    // The loop is a local variable, so the timers have to let go of it before it goes out of
    // scope.
    SetWindowsTimerLoop(nullptr);
}

TEST(FloatOperators, TheRampDoesNotMoveWithoutPeriodOrStep)
{
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    SetWindowsTimerLoop(&loop);
    {
        // The engine lives in an inner block so that it is destroyed while the timer loop is still
        // set.
        TestEngine t;
        auto* slide = Make<CInstFloatSlide>(t, 328);
        TestSource* target = Feed(t, slide, 0, kFloat);
        // Input 1, the period, stays unlinked. The target moves to 3 and there is a step, but with
        // no period no timer may be started.
        Feed(t, slide, 2, kFloat)->f = 0.5f;
        slide->ReLinkStreamInputs();
        target->f = 3;
        slide->m_inputs[0]->L2R_TriggerId(slide->NewStamp());
        EXPECT_EQ(slide->m_pTimer, nullptr);
    }
    SetWindowsTimerLoop(nullptr);
}
