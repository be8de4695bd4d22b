// String helpers: splitting (checked against a Python reference of the same rules), joining,
// escaping (inverse property), safe file names and GUID text (checked against Python's uuid).
#include "platform/text/StringUtils.h"

#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace
{
// Checks the text helpers in three ways: tables of inputs with known results, Python scripts whose
// printed output is parsed and compared, and a random round trip for escaping. The split table is
// walked twice, first to build the script's arguments and then to read its answers, so line and
// case are matched by order alone. Split starts every call from an empty list, because SplitString
// appends to the list it is given. FromHex turns the script's hex output back into bytes, which
// keeps separators and control characters out of the line format.
std::vector<CString> Split(const CString& text, const CString& sep, bool trimFirst, bool lineBreaks)
{
    CStringList parts;
    SplitString(text, parts, sep, trimFirst, lineBreaks);
    return {parts.begin(), parts.end()};
}

// Takes two digits at a time, so "6162" gives "ab". Empty text gives an empty string, which is how
// an empty part arrives from the script; a single digit left at the end is dropped.
std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The arguments of one SplitString call. The text and separator also travel to Python on the
// command line, so they cannot contain a zero byte.
struct SplitCase
{
    const char* text;
    const char* separator;
    bool trimFirst;
    bool lineBreaks;
};

// The pair "a\r\n" shows what trimFirst changes: when off, the line break becomes a separator and
// "a;" gives "a" and an empty part; when on, the break is trimmed away first and only "a" is left.
// "a:::b" is split at the leftmost "::" into "a" and ":b". "\xA0" stands in a literal of its own
// because the escape would otherwise take the following a as another hex digit.
const SplitCase kSplitCases[] = {
    {"  a ; b ;; c\r\n", ";", true, true},
    {"x,y\r\nz", ",", false, true},
    {"x,\r\ny", ",", true, true},
    {"x\r\ny", "\r\n", false, true},
    {"   ", ",", true, true},
    {",", ",", false, false},
    {"a::b", "::", false, false},
    {"a:::b", "::", false, false},
    {" a , b ", ",", false, false},
    {"a\r\n,b", ",", false, true},
    {"\xA0"
     "a\xA0;b",
     ";", false, false}, // no-break space is not white space
    {"a;b;\r\n", ";", false, true},
    {"a\r\n", ";", false, true},
    {"a\r\n", ";", true, true},
    {"a;b\r\n\r\nc", ";", true, true},
    {"a\r\nb", ";", false, false},
    {"\t1 2\v3\f", " ", false, false},
};
} // namespace

TEST(StringUtils, SplitStringGivesTheFourPartsOfTheExample)
{
    // The line break at the end is trimmed before it could turn into a fifth, empty part. The
    // empty part between the two semicolons stays, and each part loses its own surrounding spaces.
    std::vector<CString> expected{"a", "b", "", "c"};
    EXPECT_EQ(Split("  a ; b ;; c\r\n", ";", true, true), expected);
}

TEST(StringUtils, SplitStringAgreesWithAPythonReference)
{
    // The same rules written independently over Python bytes (bytes.strip is the C locale's
    // white space), run on the same table.
    const char* script = R"PY(
import os, sys
def split(text, sep, trim_first, line_breaks):
    if trim_first:
        text = text.rstrip()
    if line_breaks and sep != b'\r\n':
        text = text.replace(sep + b'\r\n', sep).replace(b'\r\n', sep)
    text = text.strip()
    if not text:
        return []
    return [p.strip() for p in text.split(sep)]
a = [os.fsencode(x) for x in sys.argv[1:]]
for i in range(0, len(a), 4):
    parts = split(a[i], a[i + 1], a[i + 2] == b'1', a[i + 3] == b'1')
    print('%d:%s' % (len(parts), '|'.join(p.hex() for p in parts)))
)PY";
    // Four arguments for each case, matching the script's step of 4. Bytes that are not valid
    // UTF-8, such as \xA0, survive because os.fsencode undoes the way Python decoded its
    // arguments.
    std::vector<std::string> args;
    for (const SplitCase& c : kSplitCases)
        args.insert(args.end(),
                    {c.text, c.separator, c.trimFirst ? "1" : "0", c.lineBreaks ? "1" : "0"});
    std::istringstream lines(utilstest::RunPython(script, args));
    for (const SplitCase& c : kSplitCases)
    {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << c.text;
        // A line looks like "4:61|62||63" for "a", "b", "" and "c". The count is needed because no
        // parts and one empty part both print nothing after the colon: "0:" against "1:".
        size_t colon = line.find(':');
        size_t count = std::stoul(line.substr(0, colon));
        std::vector<CString> expected;
        for (size_t start = colon + 1; count > 0;)
        {
            size_t bar = line.find('|', start);
            // Without a further bar, bar - start is a very large number, and substr then takes
            // everything up to the end of the line.
            expected.emplace_back(FromHex(line.substr(start, bar - start)));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        // Checks the parsing above: a wrongly read line fails here and not as a false difference
        // in SplitString.
        ASSERT_EQ(expected.size(), count) << line;
        EXPECT_EQ(Split(c.text, c.separator, c.trimFirst, c.lineBreaks), expected)
            << "text: " << c.text;
    }
}

TEST(StringUtils, SplitStringAppendsAndToleratesAnEmptySeparator)
{
    CStringList parts{"kept"};
    SplitString("a,b", parts, ",", false, false);
    EXPECT_EQ(std::vector<CString>(parts.begin(), parts.end()),
              (std::vector<CString>{"kept", "a", "b"}));
    // With an empty separator nothing is split, even with line breaks on: the whole text comes
    // back trimmed as one part.
    EXPECT_EQ(Split(" a,b ", "", false, true), std::vector<CString>{"a,b"});
}

TEST(StringUtils, SplitOffFirstToken)
{
    // The separator is consumed and belongs to neither side. An empty token does not mean the text
    // is used up, as ",x" shows, and an empty rest does not tell "x," from a text without a
    // separator. An empty separator is never found, so the whole text is the token.
    struct Case
    {
        const char* text;
        const char* separator;
        const char* token;
        const char* rest;
    } cases[] = {
        {"a,b,c", ",", "a", "b,c"}, {"abc", ",", "abc", ""}, {"", ",", "", ""},
        {",x", ",", "", "x"},       {"x,", ",", "x", ""},    {"abc", "", "abc", ""},
    };
    for (const Case& c : cases)
    {
        CString text = c.text;
        // The call shortens text in place, so the check of the rest has to follow it.
        EXPECT_EQ(SplitOffFirstToken(text, c.separator), c.token) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(StringUtils, JoinStringsPutsSeparatorsOnlyBetweenJoinedStrings)
{
    CStringList list{"a", "", "b"};
    CString out;
    // With false, empty strings are joined too, hence two line breaks in a row between "a" and
    // "b".
    JoinStrings(list, out, "\r\n", false);
    EXPECT_EQ(out, "a\r\n\r\nb");
    out = "x:";
    // The result is appended to what out already holds, with no separator after "x:". With true
    // the empty string is skipped together with its separator, which gives "a,b" and not "a,,b".
    JoinStrings(list, out, ",", true);
    EXPECT_EQ(out, "x:a,b");
    out.Empty();
    JoinStrings(CStringList{"", ""}, out, ",", true);
    EXPECT_EQ(out, "");

    CStringArray array{"0"};
    AppendToStringArray(list, array);
    EXPECT_EQ(array, (CStringArray{"0", "a", "", "b"}));
}

TEST(StringUtils, StartsWith)
{
    EXPECT_TRUE(StartsWith("abc", "ab"));
    EXPECT_FALSE(StartsWith("abc", "AB"));
    // An empty prefix never matches, unlike the usual rule that every text starts with the empty
    // one. Callers must not count on that rule.
    EXPECT_FALSE(StartsWith("abc", ""));
    EXPECT_FALSE(StartsWith("ab", "abc"));
    EXPECT_TRUE(StartsWithNoCase("ABc", "ab"));
    EXPECT_FALSE(StartsWithNoCase("abc", ""));
    EXPECT_FALSE(StartsWithNoCase("a", "ab"));
    EXPECT_FALSE(StartsWithNoCase("\xC4x", "\xE4")); // Windows-1252 letters are not folded
}

TEST(StringUtils, RemovingTheFileNameCharactersMakesASafeName)
{
    EXPECT_EQ(std::string(kFileNameCharacters).size(), 9u);
    // Each of the nine characters stands once between ten letters, so a character missing from the
    // set would stay visible in the result.
    CString name = "a\\b/c:d*e?f\"g<h>i|j";
    RemoveCharacters(name, kFileNameCharacters);
    EXPECT_EQ(name, "abcdefghij");
    EXPECT_EQ(FormatString("%s-%d", "name", 2), "name-2");
}

TEST(StringUtils, EscapeAndUnescapeControlCharacters)
{
    struct Case
    {
        const char* plain;
        const char* escaped;
    } cases[] = {
        {"a\tb", "a\\tb"},  {"\\t", "\\\\t"}, // a backslash and a t, not a tab
        {"\r\n", "\\r\\n"}, {"\\\\", "\\\\\\\\"}, {"tab\t\\t", "tab\\t\\\\t"},
    };
    for (const Case& c : cases)
    {
        CString text = c.plain;
        // The return value tells whether the text was changed. Backslashes are doubled as well: if
        // the plain text backslash-t were left alone, unescaping would turn it into a tab.
        EXPECT_TRUE(EscapeControlCharacters(text));
        EXPECT_EQ(text, c.escaped);
        EXPECT_TRUE(UnescapeControlCharacters(text));
        EXPECT_EQ(text, c.plain);
    }
    CString plain = "nothing to do";
    EXPECT_FALSE(EscapeControlCharacters(plain));
    EXPECT_FALSE(UnescapeControlCharacters(plain));

    // Other escapes and a lone trailing backslash stay as they are.
    CString other = "\\x\\";
    EXPECT_FALSE(UnescapeControlCharacters(other));
    EXPECT_EQ(other, "\\x\\");
}

TEST(StringUtils, UnescapeUndoesEscapeForEveryText)
{
    // Backslashes, the letters t, r and n and the real control characters are mixed so that many
    // texts look half escaped already. The zero byte checks that the stored length is used and not
    // the first zero.
    const char alphabet[] = {'\\', 't', 'r', 'n', '\t', '\r', '\n', 'a', '\xE9', '\0'};
    // The fixed seed gives the same 3000 texts on each run, so a failure can be repeated. Lengths
    // run from 0 to 13.
    std::mt19937 random(12345);
    for (int i = 0; i < 3000; ++i)
    {
        std::string s;
        for (int n = int(random() % 14); n > 0; --n)
            s += alphabet[random() % sizeof alphabet];
        CString text(s);
        EscapeControlCharacters(text);
        // After escaping no real tab, carriage return or line feed may be left, whatever the text
        // was.
        EXPECT_EQ(text.View().find_first_of("\t\r\n"), std::string_view::npos);
        UnescapeControlCharacters(text);
        ASSERT_EQ(text.Str(), s);
    }
}

TEST(StringUtils, GuidTextAgreesWithPythonUuid)
{
    const char* script = R"PY(
import uuid
us = [uuid.UUID(int=0), uuid.UUID(int=(1 << 128) - 1),
      uuid.UUID('00112233-4455-6677-8899-aabbccddeeff')] + [uuid.uuid4() for _ in range(6)]
for u in us:
    print('{%s} {%s} %08x %04x %04x %s' % (str(u).upper(), str(u), u.time_low, u.time_mid,
                                          u.time_hi_version, u.bytes[8:].hex()))
)PY";
    std::istringstream lines(utilstest::RunPython(script));
    int count = 0;
    for (std::string upper, lower, d1, d2, d3, d4; lines >> upper >> lower >> d1 >> d2 >> d3 >> d4;
         ++count)
    {
        // The first three fields are compared as numbers and the last eight bytes in the order of
        // the text. For the script's third value Data1 is 0x00112233 and Data4 begins with 0x88,
        // 0x99.
        GUID expected;
        expected.Data1 = uint32_t(std::stoul(d1, nullptr, 16));
        expected.Data2 = uint16_t(std::stoul(d2, nullptr, 16));
        expected.Data3 = uint16_t(std::stoul(d3, nullptr, 16));
        for (int i = 0; i < 8; ++i)
            expected.Data4[i] = uint8_t(std::stoul(d4.substr(size_t(i) * 2, 2), nullptr, 16));
        EXPECT_EQ(GuidToString(expected), upper);
        // 32 digits, 4 dashes and 2 braces.
        EXPECT_EQ(GuidToString(expected).GetLength(), 38);
        GUID parsed;
        ASSERT_TRUE(StringToGuid(upper.c_str(), parsed)) << upper;
        EXPECT_EQ(parsed, expected) << upper;
        GUID fromLower;
        ASSERT_TRUE(StringToGuid(lower.c_str(), fromLower)) << lower;
        EXPECT_EQ(fromLower, expected) << lower;
    }
    // Three fixed values and six random ones. Without this check a script that printed nothing
    // would let the test pass with no comparison made.
    EXPECT_EQ(count, 9);
}

TEST(StringUtils, StringToGuidRefusesOtherForms)
{
    // The last two entries would get past a number parser such as strtoul, which accepts a sign or
    // an 0x prefix; here each place has to hold a hex digit.
    const char* invalid[] = {
        "",
        "{}",
        "00112233-4455-6677-8899-AABBCCDDEEFF",    // no braces
        "{00112233-4455-6677-8899-AABBCCDDEEFF",   // no closing brace
        "{00112233-4455-6677-8899-AABBCCDDEEFF}x", // trailing text
        " {00112233-4455-6677-8899-AABBCCDDEEFF}", // leading space
        "{00112233-4455-6677-8899-AABBCCDDEEF}",   // a digit short
        "{0011223G-4455-6677-8899-AABBCCDDEEFF}",  // not hex
        "{00112233-4455-6677-8899_AABBCCDDEEFF}",  // wrong dash
        "{001122334-455-6677-8899-AABBCCDDEEFF}",  // dash misplaced
        "{00112233445566778899AABBCCDDEEFF}",      // no dashes
        "{+0112233-4455-6677-8899-AABBCCDDEEFF}",  // a sign is no digit
        "{0x112233-4455-6677-8899-AABBCCDDEEFF}",
    };
    GUID guid;
    // A marker that must survive each refusal. Several of the texts begin with eight good digits,
    // so a parser that stored Data1 before checking the rest would overwrite it.
    guid.Data1 = 0xDEADBEEF;
    for (const char* text : invalid)
    {
        EXPECT_FALSE(StringToGuid(text, guid)) << text;
        EXPECT_EQ(guid.Data1, 0xDEADBEEFu) << text;
    }
}
