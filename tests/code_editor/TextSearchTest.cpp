// The code editor's find, replace and go-to logic over a buffer, as tables: wrapping, case, no
// match, the number Replace All replaced and the undo that gives the text and flags back whole.
#include "code/editor/TextSearch.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Position = TextBuffer::Position;

struct FindRow
{
    const char* text;
    Position from;
    const char* what;
    bool matchCase;
    bool wrap;
    int line, column; // -1: no match
};

TEST(TextSearch, FindNextFromThePositionWrapsAndFollowsTheCase)
{
    const FindRow rows[] = {
        {"abc\r\nxAby\r\nab", {0, 0}, "ab", true, true, 0, 0},  // at the position itself
        {"abc\r\nxAby\r\nab", {0, 1}, "ab", true, true, 2, 0},  // "Ab" is not "ab"
        {"abc\r\nxAby\r\nab", {0, 1}, "ab", false, true, 1, 1}, // without case it is
        {"abc\r\nxAby\r\nab", {2, 1}, "ab", true, true, 0, 0},  // wraps to the top
        {"abc\r\nxAby\r\nab", {2, 1}, "ab", true, false, -1, -1},
        {"ab ab", {0, 1}, "ab", true, true, 0, 3},
        {"ab xy", {0, 1}, "ab", true, true, 0, 0}, // wraps round to its own line's start
        {"abc", {0, 0}, "abd", true, true, -1, -1},
        {"abc", {0, 0}, "", true, true, -1, -1},                 // nothing to find
        {"a\r\nb", {0, 0}, "a\r\nb", true, true, -1, -1},        // a break finds nothing
        {"abc", {9, 9}, "c", true, true, 0, 2},                  // a position past the text
        {"x\xC3\xA9X", {0, 0}, "\xC3\x89", false, true, -1, -1}, // only ASCII folds
        {"aaa", {0, 1}, "aa", true, true, 0, 1},
    };
    for (const FindRow& r : rows)
    {
        TextBuffer b;
        b.SetText(r.text);
        textsearch::Match m;
        const bool found = textsearch::FindNext(b, r.from, r.what, r.matchCase, r.wrap, &m);
        SCOPED_TRACE(std::string(r.text) + " / " + r.what);
        ASSERT_EQ(found, r.line >= 0);
        if (found)
        {
            EXPECT_EQ(m.start, (Position{r.line, r.column}));
            EXPECT_EQ(m.end, (Position{r.line, r.column + int(std::string(r.what).size())}));
        }
    }
}

struct ReplaceRow
{
    const char* text;
    const char* what;
    const char* with;
    bool matchCase;
    int count;
    const char* after;
};

TEST(TextSearch, ReplaceAllCountsAndOneUndoGivesEverythingBack)
{
    const ReplaceRow rows[] = {
        {"a b a\r\nA", "a", "xy", true, 2, "xy b xy\r\nA"},
        {"a b a\r\nA", "a", "xy", false, 3, "xy b xy\r\nxy"},
        {"aaaa", "aa", "a", true, 2, "aa"}, // no match inside a replacement
        {"abab", "ab", "abab", true, 2, "abababab"},
        {"x1\r\nx2\r\nx3", "x", "", true, 3, "1\r\n2\r\n3"},
        {"abc", "z", "y", true, 0, "abc"},
        {"abc", "", "y", true, 0, "abc"},
    };
    for (const ReplaceRow& r : rows)
    {
        SCOPED_TRACE(std::string(r.text) + " / " + r.what);
        TextBuffer b;
        b.SetText(r.text);
        b.SetLineFlags(b.GetLineCount() - 1, 0x100);
        Position last{-1, -1};
        EXPECT_EQ(textsearch::ReplaceAll(b, r.what, r.with, r.matchCase, &last), r.count);
        EXPECT_EQ(b.GetText().Str(), r.after);
        if (r.count == 0)
        {
            EXPECT_FALSE(b.CanUndo());
            continue;
        }
        ASSERT_TRUE(b.Undo());
        EXPECT_FALSE(b.CanUndo()); // one step
        EXPECT_EQ(b.GetText().Str(), r.text);
        EXPECT_EQ(b.GetLineFlags(b.GetLineCount() - 1), 0x100u);
        ASSERT_TRUE(b.Redo());
        EXPECT_EQ(b.GetText().Str(), r.after);
    }
}

TEST(TextSearch, GoToLineIsClampedIntoTheText)
{
    TextBuffer b;
    b.SetText("a\r\nbb\r\nccc");
    const std::pair<long long, int> rows[] = {{1, 0}, {2, 1},  {3, 2},        {4, 2},
                                              {0, 0}, {-5, 0}, {1LL << 40, 2}};
    for (const auto& [line, expected] : rows)
        EXPECT_EQ(textsearch::LineStart(b, line), (Position{expected, 0})) << line;
}
} // namespace
