// The edit box's expression evaluator: the grammar's own cases, what the C library's scanning
// reads, the nesting bound, folding, and generated expressions against an independent Python
// evaluator of the same grammar (which scans with ctypes strtod / strtoull and computes with
// libm and numpy float64).
#include "MathsOracle.h"

#include "code/maths/MathEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Compiles and evaluates; false when the text does not compile.
bool Value(const std::string& text, double& out)
{
    // Each call gets a fresh evaluator, so no program carries over from one text to the next. A
    // text that fails to compile leaves out as it was. Passing false lets Evaluate fold constants.
    MathEvaluator m;
    if (!m.Compile(text.c_str()))
        return false;
    return m.Evaluate(out, false);
}

// Hexadecimal notation shows a double exactly, so equal strings mean equal values, zero's sign
// included, and a failure prints the precise difference.
std::string Hex(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

// What the oracle prints for a value: Python's float.hex form.
std::string PyHex(double v)
{
    // NaN, infinity and zero have no normal mantissa and exponent to print, so they are handled
    // before frexp. A NaN's sign is dropped, zero's is kept.
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    if (v == 0)
        return std::signbit(v) ? "-0x0.0p+0" : "0x0.0p+0";
    int exp = 0;
    const double m = std::frexp(std::fabs(v), &exp); // [0.5, 1)
    // Python writes 0x1.<13 hex digits>p<exp-1> (subnormals as 0x0.<..>p-1022).
    if (exp - 1 < -1022)
    {
        // Scaling by 2^1022 and then 2^52 turns a subnormal into a whole number of smallest steps:
        // 2^-1074 gives 1 and prints as 0x0.0000000000001p-1022.
        const double scaled = std::ldexp(std::fabs(v), 1022);
        const auto bits = static_cast<unsigned long long>(std::ldexp(scaled, 52));
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s0x0.%013llxp-1022", v < 0 ? "-" : "", bits);
        return buf;
    }
    // Doubling m and subtracting 1 leaves the fraction after the leading 1. For 1.5, frexp gives
    // 0.75 and exponent 1, the fraction is 0.5, and the text becomes 0x1.8000000000000p+0.
    const auto frac = static_cast<unsigned long long>(std::ldexp(m * 2 - 1, 52));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s0x1.%013llxp%+d", v < 0 ? "-" : "", frac, exp - 1);
    return buf;
}

TEST(MathEvaluator, TheGrammarsCases)
{
    struct Case
    {
        const char* text;
        bool compiles;
        double value;
    };
    const double pi = 3.141592653589793;
    // Powers group from the left, so 2^3^2 is 8^2 = 64, and a leading minus binds tighter than the
    // power, so -2^2 is 4. A remainder keeps the sign of its left side. A blank may come before a
    // unit suffix but not after it, and a tab is not a blank. The value of a text that must not
    // compile is not looked at.
    const Case cases[] = {
        {"", false, 0},
        {"   ", false, 0},
        {"1 2", false, 0},
        {"1,5", false, 0},
        {"2e", false, 0},
        {"2^3^2", true, 64},
        {"-2^2", true, 4},
        {"2^-1", true, 0.5},
        {"2*-3", true, -6},
        {"--3", true, 3},
        {"10 % 3", true, 1},
        {"-7 % 3", true, -1},
        {"1/0", true, INFINITY},
        {" ( 1 + 2 ) * 3 ", true, 9},
        {"1\t+2", false, 0},
        {"2k", true, 2000},
        {"2 k", true, 2000},
        {"1.5M", true, 1500000},
        {"3\xB5", true, 0.000003},
        {"2k+1", true, 2001},
        {"2k + 1", false, 0},
        {"1e3", true, 1000},
        {"1E", true, 1e18},
        {"2pi", false, 0},
        {"0x1F", true, 31},
        {"$ff", true, 255},
        {"0b101", true, 5},
        {"0o17", true, 15},
        {"0x10+1", true, 17},
        {"0x10 + 1", false, 0},
        {"PI", true, pi},
        {"Sin(pi/2)", true, 1},
        {"sin (0)", true, 0},
        {"sin", false, 0},
        {"pi()", false, 0},
        {"x", false, 0},
        {"max(1)", false, 0},
        {"max(1,2,3)", false, 0},
        {"max(1,2)", true, 2},
        {"min(3,2)", true, 2},
        {"atan2(1,0)", true, pi / 2},
        {"log(2,8)", true, 3},
        {"log10(1000)", true, 3},
        {"ln(e)", true, 1},
        {"round(2.5)", true, 3},
        {"round(-2.5)", true, -3},
        {"int(-2.7)", true, -2},
        {"sign(-0.1)", true, -1},
        {"abs(-3)", true, 3},
        {"deg(pi)", true, 180},
        {"rad(180)", true, pi},
        // What the C library's scanning reads: strtod takes a hexadecimal float after "0X",
        // strtoull its own optional "0x" and a sign.
        {"0X1F", true, 31},
        {"0x0x1F", true, 31},
        {"$-1", true, 18446744073709551616.0},
        // Blanks around every token of calls and parentheses; a call's ")" is followed by
        // blanks as a parenthesis is.
        {"sqrt(16) * 2", true, 8},
        {"sqrt(16)*2", true, 8},
        {" sqrt ( 16 ) * 2 ", true, 8},
        {"2 * sqrt(16) ", true, 8},
        {"max( 1 , 2 ) + min( 3 , 4 )", true, 5},
        {"max(1,2) ^ 2", true, 4},
        {"abs(-3) % 2", true, 1},
        {"sin(0) - cos(0)", true, -1},
        {"( sqrt(4) ) * ( 3 )", true, 6},
        {"-abs(2) / 4", true, -0.5},
        {"pi * 2", true, 2 * pi},
        {"pi * 2 ", true, 2 * pi},
        {"sqrt(16) 2", false, 0},
        {"sqrt(16) ,", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A start value that no case expects, so an evaluation that reports success without
        // writing a result is caught.
        double v = -12345;
        const bool ok = Value(c.text, v);
        ASSERT_EQ(ok, c.compiles);
        if (ok)
        {
            EXPECT_EQ(Hex(v), Hex(c.value));
        }
    }
}

TEST(MathEvaluator, ScanningAgreesWithTheCLibrary)
{
    // Texts whose meaning hangs on how far a C scanning function reads: unfinished exponents,
    // doubled or empty prefixes, signs and blanks after a prefix. The oracle answers with one line
    // for each, in order.
    const std::vector<std::string> texts = {"2e",    "0X1F", "0x0x1F", "$-1",  "0b0b1", "0o-7",
                                            "1e+",   ".e1",  "1.e2",   "0x",   "$",     "0b",
                                            "0X1P3", "1E+2", "1e-2k",  "$ 1f", "0x 1f", "."};
    std::vector<std::string> args{"eval"};
    args.insert(args.end(), texts.begin(), texts.end());
    const auto lines = mathstest::Lines(mathstest::RunOracle("mathexpr.py", args));
    // The counts must agree before lines is indexed by the position in texts.
    ASSERT_EQ(lines.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE(texts[i]);
        double v = 0;
        const bool ok = Value(texts[i], v);
        // A rejected text is compared as FAIL, so one comparison checks both whether the text
        // compiles and what its value is.
        EXPECT_EQ(ok ? PyHex(v) : std::string("FAIL"), lines[i]);
    }
}

TEST(MathEvaluator, GeneratedExpressionsMatchTheReference)
{
    const auto lines = mathstest::Lines(mathstest::RunOracle("mathexpr.py", {"gen", "600", "23"}));
    ASSERT_EQ(lines.size(), 600u);
    int compiled = 0;
    for (const std::string& line : lines)
    {
        // The last tab separates the expression from its expected value; searching from the end
        // keeps a tab inside the expression part of the text.
        const size_t tab = line.rfind('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string text = line.substr(0, tab);
        const std::string expected = line.substr(tab + 1);
        SCOPED_TRACE(text);
        double v = 0;
        const bool ok = Value(text, v);
        compiled += ok;
        EXPECT_EQ(ok ? PyHex(v) : std::string("FAIL"), expected);
    }
    EXPECT_GT(compiled, 200); // the generator exercises evaluation, not only failures
}

TEST(MathEvaluator, FoldsConstantsOnTheFirstEvaluation)
{
    // Three operands and two operators make a program of 5 entries. The first evaluation replaces
    // them by a single constant, and a second one must return the same value from it.
    MathEvaluator m;
    ASSERT_TRUE(m.Compile("2*pi+1"));
    EXPECT_EQ(m.GetProgramSize(), 5u);
    double first = 0;
    ASSERT_TRUE(m.Evaluate(first, false));
    EXPECT_EQ(m.GetProgramSize(), 1u);
    double second = 0;
    ASSERT_TRUE(m.Evaluate(second, false));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, 2 * 3.141592653589793 + 1);

    // Passing true evaluates without folding: the program keeps its 5 entries and the result must
    // equal the folded one exactly.
    MathEvaluator plain;
    ASSERT_TRUE(plain.Compile("2*pi+1"));
    double unfolded = 0;
    ASSERT_TRUE(plain.Evaluate(unfolded, true));
    EXPECT_EQ(plain.GetProgramSize(), 5u);
    EXPECT_EQ(unfolded, first);
}

TEST(MathEvaluator, EmptyProgramLeavesTheResult)
{
    // Evaluate fails both before anything was compiled and after a failed Compile, and r must keep
    // its 42 in both cases.
    MathEvaluator m;
    double r = 42;
    EXPECT_FALSE(m.Evaluate(r, false));
    EXPECT_EQ(r, 42);
    EXPECT_FALSE(m.Compile(""));
    EXPECT_FALSE(m.Evaluate(r, false));
    EXPECT_EQ(r, 42);
}

// A hostile text fails to compile instead of exhausting the stack; nesting up to the bound
// still compiles.
TEST(MathEvaluator, NestingIsBounded)
{
    double v = 0;
    EXPECT_FALSE(Value(std::string(100000, '('), v));
    // This text is balanced and would be valid if it were shallower, so depth alone can make it
    // fail. Minus signs and function calls, tried next, count towards the same bound.
    EXPECT_FALSE(Value(std::string(100000, '(') + "1" + std::string(100000, ')'), v));
    EXPECT_FALSE(Value(std::string(100000, '-') + "1", v));
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "sin(";
    EXPECT_FALSE(Value(deep + "1", v));
    // One level below the bound has to work for parentheses and for signs alike. An odd number of
    // minus signs leaves -7, an even number 7.
    const int ok = MathEvaluator::kMaxNesting - 1;
    ASSERT_TRUE(Value(std::string(ok, '(') + "7" + std::string(ok, ')'), v));
    EXPECT_EQ(v, 7);
    ASSERT_TRUE(Value(std::string(ok, '-') + "7", v));
    EXPECT_EQ(v, (ok % 2) ? -7 : 7);
}
} // namespace
