// Colour-range lists: the cases of the list's contract as rows, and random lists against the
// painter reference tests/fixtures/code_editor/colour_ranges.py.
#include "gui/ColourRangeList.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Ranges = std::vector<ColourRange>;

// Keeps the order of the ranges, which matters because a later range wins over an earlier one.
ColourRangeList ListOf(const Ranges& ranges)
{
    ColourRangeList list;
    for (const ColourRange& r : ranges)
        list.Add(r.m_start, r.m_end, r.m_colour);
    return list;
}

// Writes "start end colour" items joined by commas, the form Parse reads. The stream position is 0
// before the first item, which therefore gets no comma.
std::string Text(const Ranges& ranges)
{
    std::ostringstream out;
    for (const ColourRange& r : ranges)
        out << (out.tellp() ? "," : "") << r.m_start << " " << r.m_end << " " << r.m_colour;
    return out.str();
}

// An empty text gives an empty list, and an item without three numbers is skipped.
Ranges Parse(const std::string& text)
{
    Ranges ranges;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
    {
        std::istringstream fields(item);
        ColourRange r;
        if (fields >> r.m_start >> r.m_end >> r.m_colour)
            ranges.push_back(r);
    }
    return ranges;
}

// The two colours must differ from each other and from 0, the colour of uncovered text; otherwise
// neighbouring runs would merge and the expected rows would change.
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kGreen = 0x008000;

// A slice is rebased to its first position: 2 to 20 cut by 10 to 14 becomes 0 to 4. The result
// covers the whole interval without overlaps, with black where the source has nothing.
TEST(ColourRangeList, SliceRows)
{
    struct Row
    {
        Ranges source;
        // Both bounds are inclusive, so an empty line is written as last = first - 1.
        int32_t first, last;
        Ranges expected;
    } rows[] = {
        {{}, 5, 9, {{0, 4, 0}}},     // empty source
        {{{0, 9, kBlue}}, 5, 4, {}}, // an empty line
        {{{0, 9, kBlue}, {3, 4, kGreen}}, 0, 9, {{0, 2, kBlue}, {3, 4, kGreen}, {5, 9, kBlue}}},
        {{{2, 20, kBlue}}, 10, 14, {{0, 4, kBlue}}},                        // clipped
        {{{3, 4, kGreen}, {0, 9, kBlue}}, 0, 9, {{0, 9, kBlue}}},           // later wins
        {{{0, 2, kBlue}, {3, 5, kBlue}}, 0, 7, {{0, 5, kBlue}, {6, 7, 0}}}, // runs merge
        {{{0, 9, kBlue}}, 3, 1, {}},                                        // inverted
    };
    for (const Row& row : rows)
    {
        // The list is filled beforehand to show that SliceFrom discards old content; the
        // constructor must give the same slice.
        ColourRangeList sliced;
        sliced.Add(7, 7, 1); // replaced, not appended to
        sliced.SliceFrom(ListOf(row.source), row.first, row.last);
        EXPECT_EQ(sliced.Ranges(), row.expected) << Text(row.source) << " " << row.first;
        EXPECT_EQ(ColourRangeList(ListOf(row.source), row.first, row.last).Ranges(), row.expected);
    }
}

// Filling sorts by start and adds black runs, but unlike slicing it keeps overlapping ranges as
// they are. A gap begins after the furthest end so far: with 0 to 9 and 2 to 3 in a length of 12
// it is 10 to 11, not 4 to 11.
TEST(ColourRangeList, FillGapRows)
{
    struct Row
    {
        Ranges ranges;
        int32_t length;
        Ranges expected;
    } rows[] = {
        {{{4, 5, kBlue}, {0, 1, kGreen}},
         10,
         {{0, 1, kGreen}, {2, 3, 0}, {4, 5, kBlue}, {6, 9, 0}}},
        {{}, 0, {}},
        {{}, 5, {{0, 4, 0}}},
        // A range inside a longer one opens no gap over covered text.
        {{{0, 9, kBlue}, {2, 3, kGreen}}, 12, {{0, 9, kBlue}, {2, 3, kGreen}, {10, 11, 0}}},
        {{{0, 9, kBlue}, {2, 3, kGreen}, {12, 12, 1}},
         13,
         {{0, 9, kBlue}, {2, 3, kGreen}, {10, 11, 0}, {12, 12, 1}}},
    };
    for (const Row& row : rows)
    {
        ColourRangeList list = ListOf(row.ranges);
        list.FillGaps(row.length);
        EXPECT_EQ(list.Ranges(), row.expected) << Text(row.ranges) << " " << row.length;
    }
}

// Valid indexes run from 0 to the count - 1. Outside them GetRange returns the same value as a
// default-constructed range, so a caller can tell it by its start of -1.
TEST(ColourRangeList, OutsideIndexGivesTheEmptyRange)
{
    const ColourRangeList list = ListOf({{1, 2, 3}});
    const ColourRange empty{-1, -1, 0xFFFFFF};
    EXPECT_EQ(list.GetRange(-1), empty);
    EXPECT_EQ(list.GetRange(list.GetCount()), empty);
    EXPECT_EQ(list.GetRange(0), (ColourRange{1, 2, 3}));
    EXPECT_EQ(ColourRange(), empty);
}

// Bad positions cost nothing: a slice over the whole int range is one run, made at once.
TEST(ColourRangeList, HugeIntervalsAreCheap)
{
    // This range spans more positions than an int32_t can count, so neither its length nor the
    // position after its end can be computed in that type.
    const ColourRangeList source = ListOf({{INT_MIN, INT_MAX, kBlue}, {5, 5, kGreen}});
    const ColourRangeList sliced(source, 0, INT_MAX);
    EXPECT_EQ(sliced.Ranges(), (Ranges{{0, 4, kBlue}, {5, 5, kGreen}, {6, INT_MAX, kBlue}}));
    ColourRangeList filled = ListOf({{INT_MAX - 1, INT_MAX, kBlue}});
    // The range ends at INT_MAX, already past the last position of this length, so there is no gap
    // behind it, and its end + 1 would overflow.
    filled.FillGaps(INT_MAX);
    EXPECT_EQ(filled.Ranges(), (Ranges{{0, INT_MAX - 2, 0}, {INT_MAX - 1, INT_MAX, kBlue}}));
}

TEST(ColourRangeList, RandomListsAgainstThePainter)
{
    // Each output line holds a letter with its numbers, the source ranges and the expected ranges,
    // separated by " | ". The count is asserted so that a script that stops early cannot pass.
    const std::vector<std::string> lines =
        pythonoracle::Lines(pythonoracle::Run("code_editor/colour_ranges.py", {"42", "1500"}));
    ASSERT_EQ(lines.size(), 3000u);
    for (const std::string& line : lines)
    {
        const size_t bar1 = line.find(" | ");
        const size_t bar2 = line.find(" | ", bar1 + 3);
        // Checking the second bar is enough: if the first is missing, bar1 + 3 wraps round to 2
        // and the second search finds nothing either.
        ASSERT_NE(bar2, std::string::npos) << line;
        std::istringstream head(line.substr(2, bar1 - 2));
        const ColourRangeList source = ListOf(Parse(line.substr(bar1 + 3, bar2 - bar1 - 3)));
        const Ranges expected = Parse(line.substr(bar2 + 3));
        // "S" is a slice with its first and last position; any other letter is a gap filling with
        // just a length.
        if (line[0] == 'S')
        {
            int32_t first = 0, last = 0;
            head >> first >> last;
            EXPECT_EQ(ColourRangeList(source, first, last).Ranges(), expected) << line;
        }
        else
        {
            int32_t length = 0;
            head >> length;
            ColourRangeList filled = source;
            filled.FillGaps(length);
            EXPECT_EQ(filled.Ranges(), expected) << line;
        }
    }
}

// Cutting a whole text's list into lines in one pass equals one slice per line.
TEST(ColourRangeList, SliceLinesEqualsSliceFromPerLine)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round)
    {
        ColourRangeList source;
        const int count = static_cast<int>(rng() % 30);
        for (int k = 0; k < count; ++k)
        {
            // Starts run from -5 to 84 and ends from start - 2 to start + 12, so there are ranges
            // before the text, beyond it and inverted. With only four colours, 0 among them,
            // neighbouring runs often merge.
            const int32_t start = static_cast<int32_t>(rng() % 90) - 5;
            source.Add(start, start + static_cast<int32_t>(rng() % 15) - 2, rng() % 4);
        }
        std::vector<std::pair<int32_t, int32_t>> lines;
        for (int32_t at = 0; at < 80;)
        {
            // A length of 0 gives the pair (at, at - 1), an empty line. The step below is still at
            // least 2, so the loop ends.
            const int32_t length = static_cast<int32_t>(rng() % 9);
            lines.emplace_back(at, at + length - 1);
            at += length + 2; // the "\r\n" between
        }
        ColourRangeLines cut;
        ColourRangeList::SliceLines(source, lines, cut);
        // Must hold before the loop, which indexes cut by line number.
        ASSERT_EQ(cut.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(cut[i].Ranges(),
                      ColourRangeList(source, lines[i].first, lines[i].second).Ranges())
                << round << " line " << i;
    }
}
} // namespace

namespace
{
// Lines far apart are cut by the sweep: the same slices.
TEST(ColourRangeList, SliceLinesOverFarApartLines)
{
    const ColourRangeList source =
        ListOf({{0, 9, kBlue}, {5, 40000000, kGreen}, {39999990, 39999995, 1}});
    const std::vector<std::pair<int32_t, int32_t>> lines = {{0, 7}, {8, 7}, {39999980, 40000001}};
    ColourRangeLines cut(5);
    ColourRangeList::SliceLines(source, lines, cut);
    ASSERT_EQ(cut.size(), 3u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(cut[i].Ranges(),
                  ColourRangeList(source, lines[i].first, lines[i].second).Ranges());
    // Relative to 39999980, green runs to 20 (40000000) and colour 1 covers 10 to 15, splitting it
    // in two; position 21 lies past every range and is black.
    EXPECT_EQ(cut[2].Ranges(),
              (Ranges{{0, 9, kGreen}, {10, 15, 1}, {16, 20, kGreen}, {21, 21, 0}}));
}
} // namespace
