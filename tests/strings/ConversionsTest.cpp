// Hexadecimal, binary and character-code conversions against Python and glibc's sscanf;
// number formatting against Python's % and glibc's snprintf, also in a German locale; note
// names.
#include "components/strings/CInstFormatString.h"
#include "components/strings/CInstHexConversions.h"
#include "components/strings/CInstNoteNameToInt.h"
#include "tests/strings/StringsTestSupport.h"

#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>

namespace
{
using namespace stringstest;

TEST(HexConversions, ScanHexAgreesWithGlibcSscanf)
{
    const std::vector<std::string> texts = {
        "ff",
        "FF",
        "0x1A",
        " 7",
        "G",
        "FFFFFFFF",
        "0xG",
        "0x",
        "-1",
        "+F",
        "x1",
        "- 1",
        "\v5",
        "100000001",
        "-100000001",
        "12345678901234567",
        "80000000",
        "-80000001",
        "",
        "\xa0"
        "1",
        "7fffffff",
        "0X7g",
        "  -0x80000000",
    };
    std::vector<std::string> args;
    for (const std::string& t : texts)
        args.push_back(ToHex(t));
    const auto lines = Oracle("scanf", args);
    ASSERT_EQ(lines.size(), texts.size());
    for (size_t k = 0; k < texts.size(); ++k)
    {
        std::optional<int32_t> v = kestrune::ScanHex(texts[k]);
        EXPECT_EQ(v ? std::to_string(*v) : "none", lines[k][0]) << texts[k];
    }
}

TEST(HexConversions, IntToHexAgreesWithPython)
{
    const std::vector<int32_t> values = {0,     1,  15,      255,     256,      4095,
                                         65536, -1, INT_MIN, INT_MAX, 0x0ABCDEF};
    std::vector<std::string> args;
    for (int32_t v : values)
        args.push_back(std::to_string(v));
    const auto lines = Oracle("hex", args);
    ASSERT_EQ(lines.size(), values.size());
    for (size_t k = 0; k < values.size(); ++k)
    {
        std::string expected = lines[k][0];
        if (expected.size() % 2)
            expected = "0" + expected;
        EXPECT_EQ(kestrune::IntToHex(values[k]).Str(), expected);
        EXPECT_EQ(static_cast<uint32_t>(kestrune::ScanHex(expected).value_or(0)),
                  std::stoul(lines[k][1]));
    }
}

TEST(HexConversions, TheDocumentedExamples)
{
    using namespace std::string_literals;
    EXPECT_EQ(kestrune::IntToHex(255), "FF");
    EXPECT_EQ(kestrune::IntToHex(256), "0100");
    EXPECT_EQ(kestrune::IntToHex(0), "00");
    EXPECT_EQ(kestrune::IntToHex(-1), "FFFFFFFF");
    EXPECT_EQ(kestrune::StringToHex("AB"), "4142");
    EXPECT_EQ(kestrune::StringToHex("\n"), "0A");
    EXPECT_EQ(kestrune::StringToHex("\xe9"), "E9");
    EXPECT_EQ(kestrune::StringToHex(""), "");
    EXPECT_EQ(kestrune::HexToString("4142"), "AB");
    EXPECT_EQ(kestrune::HexToString("414"), "A");
    EXPECT_EQ(kestrune::HexToString("4G"), "\x04");
    EXPECT_EQ(kestrune::HexToString("0041").Str(), "\0A"s);
    EXPECT_EQ(kestrune::HexToString("41ZZ"), "AA");
    // An unreadable first pair gives the character of code 0.
    EXPECT_EQ(kestrune::HexToString("ZZ41").Str(), "\0A"s);
    EXPECT_EQ(kestrune::HexToBinary("A5"), "10100101");
    EXPECT_EQ(kestrune::HexToBinary("0F"), "00001111");
    EXPECT_EQ(kestrune::HexToBinary("F"), "");
    EXPECT_EQ(kestrune::HexToBinary("ZZ"), "00000000");
    EXPECT_EQ(kestrune::BinaryToHex("101"), "05");
    EXPECT_EQ(kestrune::BinaryToHex("11111111"), "FF");
    EXPECT_EQ(kestrune::BinaryToHex("111111111"), "01FF");
    EXPECT_EQ(kestrune::BinaryToHex(""), "");
    EXPECT_EQ(kestrune::BinaryToHex("abc"), "00");
    EXPECT_EQ(kestrune::BinaryToHex("2"), "02");
    EXPECT_EQ(kestrune::BinaryToHex("99999999"), "8F7");

    TestEngine t;
    CInst* ascii = Make(t, 431);
    TestSource* code = Feed(t, ascii, 0, kInt);
    TestSink* text = Drain(t, ascii, 0, kString);
    for (auto [in, out] : {std::pair{65, "A"s}, {321, "A"s}, {0, "\0"s}, {-23, "\xe9"s}})
    {
        code->i = in;
        EXPECT_EQ(text->PullString().Str(), out) << in;
    }
    CInst* toAscii = Make(t, 432);
    TestSource* chars = Feed(t, toAscii, 0, kString);
    TestSink* value = Drain(t, toAscii, 0, kInt);
    for (auto [in, out] : {std::pair{"A", 65}, {"\xe9x", 233}, {"", 0}})
    {
        chars->s = in;
        EXPECT_EQ(value->PullInt(), out) << in;
    }
    // The code converter passes every trigger on, the others once per stamp.
    toAscii->L2R_TriggerId(9, 0);
    toAscii->L2R_TriggerId(9, 0);
    ascii->L2R_TriggerId(9, 0);
    ascii->L2R_TriggerId(9, 0);
    EXPECT_EQ(value->triggers, 2);
    EXPECT_EQ(text->triggers, 1);
    CInst* hexToInt = Make(t, 511);
    Feed(t, hexToInt, 0, kString)->s = "0x1A";
    EXPECT_EQ(Drain(t, hexToInt, 0, kInt)->PullInt(), 26);
}

TEST(NoteNames, TheDocumentedExamples)
{
    struct Case
    {
        const char* name;
        int number;
    } cases[] = {{"C4", 60},
                 {"c4", 60},
                 {"A4", 69},
                 {"D#4", 63},
                 {"Eb4", 63},
                 {"B3", 59},
                 {"C0", 12},
                 {"G8", 115},
                 {"C9", 0},
                 {"A9", 9},
                 {"C", 0},
                 {"", 0},
                 {"  D#3  ", 51},
                 {"F#45", 66},
                 {"DB4", 62},
                 {"C44", 120},
                 {"X4", 60},
                 {"C-1", 24},
                 {"E#4", 65},
                 {"\xe9"
                  "4",
                  60}};
    for (const Case& c : cases)
        EXPECT_EQ(kestrune::NoteNameToNumber(c.name), c.number) << c.name;

    TestEngine t;
    auto* note = Make<CInstNoteNameToInt>(t, 267);
    TestSource* name = Feed(t, note, 0, kString);
    TestSink* out = Drain(t, note, 0, kInt);
    EXPECT_EQ(out->PullInt(), 0); // computed when the link was made, from an empty name
    name->s = "A4";
    note->L2R_TriggerId(10, 0);
    EXPECT_EQ(out->PullInt(), 69);
    name->s = "C4";
    EXPECT_EQ(out->PullInt(), 69); // kept until a trigger
    out->triggers = 0;
    note->L2R_TriggerId(11, 0);
    EXPECT_EQ(out->PullInt(), 60);
    // The stamp it sent is its last one: that stamp coming back is ignored.
    note->L2R_TriggerId(out->stamps.back(), 0);
    EXPECT_EQ(out->triggers, 1);
}

struct FormatCase
{
    const char* format;
    double value;
    bool fromFloat;
};

// The conversion character of a format ('\0' when it has none).
char Conversion(const std::string& f)
{
    for (size_t i = 0; i + 1 < f.size(); ++i)
    {
        if (f[i] != '%')
            continue;
        if (f[i + 1] == '%')
        {
            ++i;
            continue;
        }
        size_t j = f.find_first_not_of("-+ #0123456789.", i + 1);
        return j == std::string::npos ? '\0' : f[j];
    }
    return '\0';
}

// Python's % and glibc agree with FormatNumber on every allowed conversion.
void CheckFormats(const std::vector<std::string>& env)
{
    const std::vector<FormatCase> cases = {
        {"%d", 3.9, false},
        {"%.0f", 3.9, true},
        {"%.2f", 1.5, true},
        {"%d items", 7, false},
        {"%d items", -3, false},
        {"100%%", 1, false},
        {"%i", -12, false},
        {"%u", 12, false},
        {"%o", 8, false},
        {"%x", 255, false},
        {"%X", 255, false},
        {"%c", 65, false},
        {"%+08.3e", -1234.5, true},
        {"%E", 0.001, true},
        {"%F", 2.5, true},
        {"%g", 1e-5, true},
        {"%#G", 100000, true},
        {"%a", 1.5, true},
        {"%A", -0.25, true},
        {"%-6d|", 42, false},
        {"% d", 42, false},
        {"%#x", 255, false},
        {"%10.4f", 3.14159274, true},
        {"[%5.1f%%]", 99.5, true},
        {"%05d", -42, false},
        {"%.3d", 7, false},
    };
    std::vector<std::string> args;
    for (const FormatCase& c : cases)
    {
        const bool asDouble = std::strchr("eEfFgGaA", Conversion(c.format)) != nullptr;
        const float value = static_cast<float>(c.value);
        args.push_back(asDouble ? "d" : "i");
        args.push_back(ToHex(c.format));
        char number[64];
        const std::to_chars_result r =
            asDouble ? std::to_chars(number, number + sizeof number, static_cast<double>(value))
                     : std::to_chars(number, number + sizeof number, static_cast<int>(value));
        args.push_back(std::string(number, r.ptr));
    }
    const auto lines = Oracle("format", args, env);
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k)
    {
        const CString got = kestrune::FormatNumber(
            cases[k].format, static_cast<float>(cases[k].value), cases[k].fromFloat);
        if (lines[k][0] != "-")
            EXPECT_EQ(got.Str(), FromHex(lines[k][0])) << cases[k].format << " (Python)";
        EXPECT_EQ(got.Str(), FromHex(lines[k][1])) << cases[k].format << " (glibc)";
    }
}

TEST(FormatString, AgreesWithPythonAndGlibc)
{
    CheckFormats({});
}

TEST(FormatString, AgreesUnderAGermanLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is needed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the process locale is German indeed
    CheckFormats({"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"});
    std::setlocale(LC_ALL, before.c_str());
}

TEST(FormatString, RefusesWhatTheWhitelistDoesNotHold)
{
    for (const char* f :
         {"%s",    "name: %s", "%n",  "%d%n", "%*d",   "%1$d",    "%ld",     "%hd", "%p",
          "%d %d", "%d %f",    "%",   "abc%", "%5",    "%.9999d", "%99999f", "%lf", "%S",
          "%C",    "%m",       "%5%", "%'d",  "%I64d", "%Lf",     "%q"})
        EXPECT_EQ(kestrune::FormatNumber(f, 1.0f, false), "") << f;
    EXPECT_EQ(kestrune::FormatNumber("plain", 1.0f, false), "plain");
    EXPECT_EQ(kestrune::FormatNumber("%d", NAN, true), "-2147483648");
    EXPECT_EQ(kestrune::FormatNumber("%d", 1e20f, false), "-2147483648");
    EXPECT_EQ(kestrune::FormatNumber("%.1f", 3.9f, false), "3.0");
    EXPECT_EQ(kestrune::FormatNumber("%4096d", 1, false).GetLength(), 4096);
}

TEST(FormatString, ComponentKeepsItsTextUntilATrigger)
{
    TestEngine t;
    CInst* format = Make(t, 407);
    TestSink* out = Drain(t, format, 0, kString);
    EXPECT_EQ(out->PullString(), ""); // unlinked number
    TestSource* number = Feed(t, format, 0, kFloat);
    TestSource* text = Feed(t, format, 1, kString);
    number->f = 3.9f;
    text->s = "%.0f";
    EXPECT_EQ(out->PullString(), "4");
    number->f = 7.2f;
    EXPECT_EQ(out->PullString(), "4");
    out->triggers = 0;
    format->L2R_TriggerId(3, 0);
    EXPECT_EQ(out->PullString(), "7");
    EXPECT_EQ(out->triggers, 1);
    text->s = "%s";
    format->L2R_TriggerId(4, 1);
    EXPECT_EQ(out->PullString(), "");
}
} // namespace
