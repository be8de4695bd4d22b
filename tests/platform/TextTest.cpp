// Windows-1252 conversion against Python's cp1252 codec, and number formatting that must give
// the C library's C-locale texts whatever locale the host selected.
#include "platform/mfc/CString.h"
#include "platform/text/Numbers.h"
#include "platform/text/Win1252.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace
{
// Takes the high four bits first: E9 gives digits[14] and digits[9], "E9". The loop variable is
// unsigned because a negative char would index in front of the table.
std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
} // namespace

TEST(Win1252, MatchesPythonCodecForEveryDefinedByte)
{
    std::ifstream in(std::string(KESTRUNE_FIXTURES) + "/text/cp1252.tsv");
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string byteHex, utf8Hex;
        fields >> byteHex >> utf8Hex;
        // Base 16 turns the first column, such as E9, into the byte itself; the second column is
        // the expected UTF-8 in hex.
        char byte = char(std::stoi(byteHex, nullptr, 16));
        std::string utf8 = kestrune::Win1252ToUtf8(std::string(1, byte));
        EXPECT_EQ(Hex(utf8), utf8Hex) << "byte " << byteHex;
        EXPECT_EQ(kestrune::Utf8ToWin1252(utf8), std::string(1, byte)) << "byte " << byteHex;
        ++rows;
    }
    // 256 byte values less the five undefined ones of the next test. The count also catches an
    // empty or shortened fixture, with which the loop would pass without checking much.
    EXPECT_EQ(rows, 251);
}

TEST(Win1252, UndefinedBytesPassThroughAsC1Controls)
{
    for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
    {
        std::string utf8 = kestrune::Win1252ToUtf8(std::string(1, char(b)));
        // U+0080 to U+00BF are encoded in UTF-8 as C2 followed by the code itself, so 81 becomes
        // C2 81.
        EXPECT_EQ(utf8, std::string({char(0xC2), char(b)}));
        EXPECT_EQ(kestrune::Utf8ToWin1252(utf8), std::string(1, char(b)));
    }
}

TEST(Win1252, UnmappableAndMalformedUtf8BecomeQuestionMarks)
{
    EXPECT_EQ(kestrune::Utf8ToWin1252("a\xD0\x96z"), "a?z");       // U+0416
    // A cut sequence costs one question mark for each of its bytes, whereas the complete four-byte
    // character below costs one in total.
    EXPECT_EQ(kestrune::Utf8ToWin1252("a\xE2\x82"), "a??");        // truncated sequence
    EXPECT_EQ(kestrune::Utf8ToWin1252("\xFF\x80 x"), "?? x");      // stray bytes
    EXPECT_EQ(kestrune::Utf8ToWin1252("\xF0\x9F\x8E\xB5!"), "?!"); // outside the BMP
    // Whether a text converted without loss.
    for (const char* inexact : {"a\xD0\x96z", "a\xE2\x82", "\xFF", "\xF0\x9F\x8E\xB5"})
    {
        // The flag starts at the opposite of the expected answer, so the test fails if the call
        // does not set it.
        bool exact = true;
        kestrune::Utf8ToWin1252(inexact, &exact);
        EXPECT_FALSE(exact) << inexact;
    }
    bool exact = false;
    EXPECT_EQ(kestrune::Utf8ToWin1252("D\xC3\xA9lai \xE2\x82\xAC?", &exact), "D\xE9lai \x80?");
    EXPECT_TRUE(exact); // a '?' of the text itself is no loss
}

namespace
{
struct FormatCase
{
    const char* format;
    double value;
    const char* expected; // what Python's %-formatting (the C library's) prints
};

// %g keeps six significant digits and drops trailing zeros, so 2.999995 rounds up to 3 while
// 2.99999 stays. %.6f keeps its zeros, and -0.0 keeps its sign.
const FormatCase kFormatCases[] = {
    {"%g", 2.999995, "3"},
    {"%g", 2.99999, "2.99999"},
    {"%g", 0.99998, "0.99998"},
    {"%g", 1.0 / 3.0, "0.333333"},
    {"%.8g", double(1.0f / 3.0f), "0.33333334"},
    {"%g", 1e20, "1e+20"},
    {"%g", 123456789.0, "1.23457e+08"},
    {"%g", -0.0, "-0"},
    {"%.6f", 0.5, "0.500000"},
    {"%.6f", -1234.5678905, "-1234.567890"},
};

// Shared by the two tests below, so the same texts are demanded in the C locale and in one with a
// decimal comma.
void CheckFormats()
{
    for (const FormatCase& c : kFormatCases)
    {
        EXPECT_EQ(kestrune::FormatC(c.format, c.value), c.expected) << c.format << " " << c.value;
        CString s;
        s.Format(c.format, c.value);
        EXPECT_EQ(s, c.expected);
    }
    EXPECT_EQ(kestrune::ParseDoubleC("  1.5e3xyz"), 1500.0);
    const char* end = nullptr;
    // The comma is no decimal point here: parsing stops after the 2 and end is left pointing at
    // ",5".
    EXPECT_EQ(kestrune::ParseDoubleC("2,5", &end), 2.0);
    EXPECT_STREQ(end, ",5");
}
} // namespace

TEST(Numbers, FormatAndParseInTheCLocale)
{
    CheckFormats();
}

TEST(Numbers, FormatAndParseIgnoreACommaDecimalLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The text is copied because a later setlocale call may overwrite the one it returned.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps generates it)";
    char plain[32];
    std::snprintf(plain, sizeof plain, "%.1f", 0.5);
    // The plain snprintf must print a comma. Otherwise the checks below would pass without having
    // met a foreign locale.
    EXPECT_STREQ(plain, "0,5") << "the locale should really be in effect";
    CheckFormats();
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Numbers, Atol32SaturatesAtThirtyTwoBits)
{
    // One past either end of the 32-bit range is clamped: 2147483648 gives INT32_MAX. A blank
    // between sign and digits, as in "- 5", ends the number before it starts and gives 0.
    struct
    {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"12", 12},
        {"  +12abc", 12},
        {"-7", -7},
        {"", 0},
        {"abc", 0},
        {"2147483647", 2147483647},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999", INT32_MAX},
        {"- 5", 0},
        {"\t\n 42", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kestrune::Atol32(c.text), c.expected) << c.text;
    EXPECT_EQ(kestrune::Atol32(nullptr), 0);
}
