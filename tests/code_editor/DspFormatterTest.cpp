// The DSP colouring: rows of texts with their colours lined up under them and where parsing
// stops, and on the DSP corpus, whole, cut short and mutated, the same acceptance and stop as
// the translator, which runs the same grammar.
#include "code/editor/DspFormatter.h"
#include "code/dsp/DspTranslator.h"
#include "tests/code_editor/ColourMask.h"
#include "tests/dsp/DspCorpus.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
// D grey, L olive, N blue, B green, O magenta, . black
std::string Mask(const std::string& text, int32_t* stop = nullptr)
{
    ColourRangeList ranges;
    const int32_t result = CDspFormatter::FormatCode(CString(text), ranges);
    if (stop)
        *stop = result;
    return colourmask::Of(ranges, static_cast<int32_t>(text.size()),
                          {{CDspFormatter::kDirective, 'D'},
                           {CDspFormatter::kLiteral, 'L'},
                           {CDspFormatter::kName, 'N'},
                           {CDspFormatter::kBuiltin, 'B'},
                           {CDspFormatter::kOperator, 'O'}});
}

TEST(DspFormatter, ColoursAndStops)
{
    struct Row
    {
        const char* text;
        const char* mask;
        int32_t stop;
    } rows[] = {
        {"streamin in1, in2; float f; f = in1;", "OOOOOOOO.NNNO.NNNO.BBBBB.NO.N.O.NNNO", -1},
        {"float a[4] = rand(0, 1);", "BBBBB.NOLO.O.BBBBO.O..OO", -1},
        {"float b = {1, 2, 3, 4};", "BBBBB.N.O.LLLLLLLLLLLLO", -1},
        {"float sine;", "BBBBB......", 0},
        {"# COMPATIBILITY_3_0_8 // remove\r\nfloat sine;",
         "DDDDDDDDDDDDDDDDDDDDD............BBBBB.NNNNO", -1},
        {"float a; float a;", "BBBBB.NO.BBBBB...", 9},
        {"streamout y; y = 1; float z;", "OOOOOOOOO.NO.N.O.LO.........", 20},
        {"float x; x = PI * 2;", "BBBBB.NO.N.O.NN.O.LO", -1},
        {"# COMPATIBILITY_3_0_8\r\nfloat x; x = PI * 2;",
         "DDDDDDDDDDDDDDDDDDDDD..BBBBB.NO.N.O........", 32},
        {"float x; stage(0) { x = ; }", "BBBBB.NO.BBBBBOLO.O.N.O....", 9},
        {"hop(3) {}", "BBBO.....", 0},
        {"hop(4) {}", "BBBOLO.OO", -1},
        {"loop(0) {}", "BBBBOLO.OO", -1},
        {"float x; x = x - 1 + -0.5;", "BBBBB.NO.N.O.N.O.L.O.LLLLO", -1},
        {"float x; x = (x < 2) ? -x : abs(x);", "BBBBB.NO.N.O.ON.O.LO.O.ON.O.BBBONOO", -1},
        {"// a\r\nfloat x; // b\r\nx = 1; /* c */ x = 2; // end",
         "......BBBBB.NO.......N.O.LO.........N.O.LO.......", -1},
        {"float x; /* open", "BBBBB.NO........", 9},
        {"", "", -1},
        {" /* only */ // a comment", "........................", -1},
        {"memin m[8]; m[1] += m[2]{1}(3);", "OOOOO.NOLOO.NOLO.OO.NOLOOLOOLOO", -1},
    };
    for (const Row& row : rows)
    {
        int32_t stop = 0;
        EXPECT_EQ(Mask(row.text, &stop), row.mask) << row.text;
        EXPECT_EQ(stop, row.stop) << row.text;
    }
}

// Ranges are appended to what the list holds, offsets from the text start, ends inclusive.
TEST(DspFormatter, AppendsRangesWithInclusiveEnds)
{
    ColourRangeList ranges;
    ranges.Add(100, 101, 7);
    EXPECT_EQ(CDspFormatter::FormatCode("int i;", ranges), -1);
    EXPECT_EQ(ranges.Ranges(), (std::vector<ColourRange>{{100, 101, 7},
                                                         {0, 2, CDspFormatter::kBuiltin},
                                                         {4, 4, CDspFormatter::kName},
                                                         {5, 5, CDspFormatter::kOperator}}));
}

// A text far longer than any fixed buffer is parsed whole.
TEST(DspFormatter, LongTextsParseWhole)
{
    std::string text = "float x;";
    while (text.size() < 70000)
        text += "\r\nx = x + 1;";
    ColourRangeList ranges;
    EXPECT_EQ(CDspFormatter::FormatCode(CString(text), ranges), -1);
    ASSERT_FALSE(ranges.IsEmpty());
    EXPECT_EQ(ranges.Ranges().back().m_end, static_cast<int32_t>(text.size()) - 1);
    text += " y";
    ranges.RemoveAll();
    EXPECT_EQ(CDspFormatter::FormatCode(CString(text), ranges),
              static_cast<int32_t>(text.size()) - 1);
}

// -1 exactly when the translator parses the text, else the first character after where the
// translator's parse stopped that is no blank or comment.
void ExpectSameAsTranslator(const std::string& text, int* compared)
{
    CDspTranslator translator;
    const DspTranslation t = translator.TranslateDetailed(CString(text));
    if (!t.error.IsEmpty())
        return; // the translator gave up inside its actions: no parse result to compare
    ColourRangeList ranges;
    const int32_t stop = CDspFormatter::FormatCode(CString(text), ranges);
    ++*compared;
    if (t.errorOffset < 0)
    {
        EXPECT_EQ(stop, -1) << text;
        return;
    }
    ASSERT_GE(stop, t.errorOffset) << text;
    const std::string between =
        text.substr(static_cast<size_t>(t.errorOffset), static_cast<size_t>(stop - t.errorOffset));
    // what lies between is blanks and closed comments only
    ColourRangeList none;
    EXPECT_EQ(CDspFormatter::FormatCode(CString(between), none), -1) << text;
    EXPECT_TRUE(none.IsEmpty()) << text;
}

TEST(DspFormatter, AcceptsWhatTheTranslatorAccepts)
{
    std::mt19937 rng(11);
    const std::string pieces[] = {";", ",", "(", ")",  "{",  "}",    "[",  "]",     "=",     " ",
                                  "x", "1", "-", "/*", "//", "\r\n", "0x", "stage", "float", "."};
    int compared = 0;
    for (const char* program : dsptest::kCorpus)
    {
        const std::string text = program;
        ExpectSameAsTranslator(text, &compared);
        for (size_t cut = 0; cut < text.size(); ++cut)
            ExpectSameAsTranslator(text.substr(0, cut), &compared);
        for (int k = 0; k < 40; ++k)
        {
            std::string mutated = text;
            const size_t at = rng() % mutated.size();
            if (rng() % 2)
                mutated.erase(at, 1 + rng() % 3);
            else
                mutated.insert(at, pieces[rng() % std::size(pieces)]);
            ExpectSameAsTranslator(mutated, &compared);
        }
    }
    EXPECT_GT(compared, 3000);
}
} // namespace
