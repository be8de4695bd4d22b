// The edit model without any window: typing over the selection, the editing keys across
// "\r\n" line breaks, what each kind lets in, the clipboard, and the line arithmetic.
#include "platform/x11/EditModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kestrune::EditModel;
using Key = EditModel::Key;
using Kind = EditModel::Kind;

namespace
{
// One step of a case: a key, or a text typed when `typed` is set.
struct Step
{
    Key key = Key::kLeft;
    bool shift = false;
    bool control = false;
    // A non-null pointer makes the table test call InsertText and ignore key, shift and control;
    // null sends the key through KeyDown instead.
    const char* typed = nullptr;
};

Step Type(const char* text)
{
    Step s;
    s.typed = text;
    return s;
}
Step Press(Key key, bool shift = false, bool control = false)
{
    return Step{key, shift, control, nullptr};
}

// One row of the table. The model is built with the kind, given the start text and selection,
// taken through the steps in order, and then compared with the last three fields.
struct Case
{
    const char* name;
    Kind kind;
    const char* start;
    // An end of -1 reaches to the end of the text: 0, -1 over "abc" selects all three characters,
    // so typing "xy" leaves just "xy". Equal values only place the caret.
    long selStart, selEnd;
    std::vector<Step> steps;
    const char* text;
    // Offsets count bytes, and a break counts as two. In "a\r\ncb" the caret after the typed c is
    // therefore 4, not 3.
    size_t caret;
    // The end of the selection that stays put. It equals the caret when nothing is selected; after
    // two shift+left presses from 3 in "abc" the caret is 1 and the anchor still 3, so "bc" is
    // selected.
    size_t anchor;
};

const std::vector<Case>& Cases()
{
    // For the vertical moves, the column is the caret less its line's start. In "abc\r\nde" offset
    // 6 is column 1 of the line starting at 5, so up lands on 0 + 1 = 1. In "abc\r\nd" column 3
    // would be 5 + 3 = 8, but the second line ends at 6, so down stops there.
    static const std::vector<Case> cases = {
        {"typing replaces the selection",
         Kind::kSingleLine,
         "abc",
         0,
         -1,
         {Type("xy")},
         "xy",
         2,
         2},
        {"typing at the caret", Kind::kSingleLine, "abc", 1, 1, {Type("Z")}, "aZbc", 2, 2},
        {"return inserts nothing in one line",
         Kind::kSingleLine,
         "ab",
         2,
         2,
         {Press(Key::kReturn)},
         "ab",
         2,
         2},
        {"return breaks a multi-line text",
         Kind::kMultiLine,
         "ab",
         1,
         1,
         {Press(Key::kReturn), Type("c")},
         "a\r\ncb",
         4,
         4},
        {"backspace takes a whole break",
         Kind::kMultiLine,
         "a\r\nb",
         3,
         3,
         {Press(Key::kBackspace)},
         "ab",
         1,
         1},
        {"delete takes a whole break",
         Kind::kMultiLine,
         "a\r\nb",
         1,
         1,
         {Press(Key::kDelete)},
         "ab",
         1,
         1},
        {"right steps over a break",
         Kind::kMultiLine,
         "a\r\nb",
         1,
         1,
         {Press(Key::kRight)},
         "a\r\nb",
         3,
         3},
        {"shift+left extends",
         Kind::kSingleLine,
         "abc",
         3,
         3,
         {Press(Key::kLeft, true), Press(Key::kLeft, true)},
         "abc",
         1,
         3},
        {"left collapses a selection to its start",
         Kind::kSingleLine,
         "abc",
         0,
         -1,
         {Press(Key::kLeft)},
         "abc",
         0,
         0},
        {"home and end of a line",
         Kind::kMultiLine,
         "ab\r\ncd",
         4,
         4,
         {Press(Key::kEnd)},
         "ab\r\ncd",
         6,
         6},
        {"home of the second line",
         Kind::kMultiLine,
         "ab\r\ncd",
         6,
         6,
         {Press(Key::kHome)},
         "ab\r\ncd",
         4,
         4},
        {"control+home is the text's start",
         Kind::kMultiLine,
         "ab\r\ncd",
         6,
         6,
         {Press(Key::kHome, false, true)},
         "ab\r\ncd",
         0,
         0},
        {"up keeps the column",
         Kind::kMultiLine,
         "abc\r\nde",
         6,
         6,
         {Press(Key::kUp)},
         "abc\r\nde",
         1,
         1},
        {"down is pinned to a shorter line",
         Kind::kMultiLine,
         "abc\r\nd",
         3,
         3,
         {Press(Key::kDown)},
         "abc\r\nd",
         6,
         6},
        {"control characters are dropped",
         Kind::kSingleLine,
         "",
         0,
         0,
         {Type("a\tb\x1B\x7F")},
         "ab",
         2,
         2},
        {"a single line ends at a typed break",
         Kind::kSingleLine,
         "",
         0,
         0,
         {Type("ab\r\ncd")},
         "ab",
         2,
         2},
        {"a lone LF becomes a break", Kind::kMultiLine, "", 0, 0, {Type("a\nb")}, "a\r\nb", 4, 4},
        {"backspace at the start does nothing",
         Kind::kSingleLine,
         "ab",
         0,
         0,
         {Press(Key::kBackspace)},
         "ab",
         0,
         0},
        {"Windows-1252 letters are kept",
         Kind::kSingleLine,
         "",
         0,
         0,
         {Type("\xE9\x80")},
         "\xE9\x80",
         2,
         2},
    };
    return cases;
}
} // namespace

TEST(EditModel, KeysAndTypingTable)
{
    for (const Case& c : Cases())
    {
        // A fresh model for each row keeps text, caret and selection from carrying over into the
        // next one.
        EditModel model(c.kind);
        model.SetText(c.start);
        // The selection comes after the text because its offsets, and the -1 for the end, are
        // measured against the text already set.
        model.SetSelection(c.selStart, c.selEnd);
        for (const Step& s : c.steps)
        {
            if (s.typed)
                model.InsertText(s.typed);
            else
                model.KeyDown(s.key, s.shift, s.control);
        }
        // These are EXPECT checks, so a failing row doesn't stop the rows after it; the streamed
        // name tells which row failed.
        EXPECT_EQ(model.GetText(), c.text) << c.name;
        EXPECT_EQ(model.GetCaret(), c.caret) << c.name;
        EXPECT_EQ(model.GetAnchor(), c.anchor) << c.name;
    }
}

TEST(EditModel, ChangesAreReportedOnlyWhenTheTextChanged)
{
    EditModel model;
    model.SetText("ab");
    // The result tells whether the text changed, not whether the key did something: moving the
    // caret gives false.
    EXPECT_FALSE(model.KeyDown(Key::kLeft, false, false));
    // The default-constructed model takes no line break, so Return leaves the text alone.
    EXPECT_FALSE(model.KeyDown(Key::kReturn, false, false));
    EXPECT_FALSE(model.InsertText("\x1B"));
    EXPECT_TRUE(model.InsertText("c"));
    // This removes the "c" just typed, wherever the caret stood, so the check doesn't depend on
    // where SetText leaves it.
    EXPECT_TRUE(model.KeyDown(Key::kBackspace, false, false));
    // With the caret at 0 and nothing selected, backspace has nothing to remove and must report no
    // change.
    model.SetSelection(0, 0);
    EXPECT_FALSE(model.KeyDown(Key::kBackspace, false, false));
}

TEST(EditModel, TheCaretNeverStandsInsideABreak)
{
    EditModel model(Kind::kMultiLine);
    model.SetText("a\r\nb");
    // In "a\r\nb" offset 2 lies between '\r' (1) and '\n' (2), so the caret is moved back to 1, in
    // front of the break.
    model.MoveCaret(2, false);
    EXPECT_EQ(model.GetCaret(), 1u);
    model.SetSelection(2, 2);
    EXPECT_EQ(model.GetCaret(), 1u);
    // An end beyond the text is pinned to its size: 99 becomes 4, and the selection covers all of
    // "a\r\nb".
    model.SetSelection(0, 99);
    EXPECT_EQ(model.GetCaret(), 4u);
    EXPECT_EQ(model.GetSelectedText(), "a\r\nb");
}

TEST(EditModel, CutCopyPasteAndPasswords)
{
    // The clipboard is reached through the class, not through one model, so its content outlives
    // each model. It is cleared here and at the end to keep tests independent of their order.
    EditModel::Clipboard().clear();
    EditModel model;
    model.SetText("hello world");
    model.SetSelection(0, 5);
    model.Copy();
    EXPECT_EQ(EditModel::Clipboard(), "hello");
    // From 5 to the end of "hello world" is " world" with its leading space, which is why the cut
    // leaves "hello" with nothing trailing.
    model.SetSelection(5, -1);
    EXPECT_TRUE(model.Cut());
    EXPECT_EQ(model.GetText(), "hello");
    EXPECT_EQ(EditModel::Clipboard(), " world");
    // Selecting everything first makes the paste replace "hello" rather than add to it.
    model.SelectAll();
    EXPECT_TRUE(model.Paste());
    EXPECT_EQ(model.GetText(), " world");

    // A single line takes a pasted text up to its first break.
    EditModel::Clipboard() = "one\r\ntwo";
    model.SetText("");
    EXPECT_TRUE(model.Paste());
    EXPECT_EQ(model.GetText(), "one");

    // A password never reaches the clipboard.
    EditModel secret(Kind::kPassword);
    secret.SetText("pw");
    secret.SelectAll();
    secret.Copy();
    // A refused cut must also leave the text in place; removing it without a clipboard copy would
    // lose it.
    EXPECT_FALSE(secret.Cut());
    EXPECT_EQ(secret.GetText(), "pw");
    // Still the text assigned before the paste above, so neither Copy nor Cut wrote or emptied the
    // clipboard.
    EXPECT_EQ(EditModel::Clipboard(), "one\r\ntwo");
    EditModel::Clipboard().clear();
}

TEST(EditModel, Lines)
{
    EditModel model(Kind::kMultiLine);
    // By offset: "ab" is 0 to 2, its break 2 to 4, the empty line sits at 4, its break is 4 to 6,
    // and "cde" runs from 6 to 9.
    model.SetText("ab\r\n\r\ncde");
    ASSERT_EQ(model.LineCount(), 3u);
    EXPECT_EQ(model.LineStart(1), 4u);
    // An empty line starts and ends at the same offset; the end of a line excludes its break.
    EXPECT_EQ(model.LineEnd(1), 4u);
    EXPECT_EQ(model.LineStart(2), 6u);
    EXPECT_EQ(model.LineEnd(2), 9u);
    EXPECT_EQ(model.LineOf(2), 0u);
    EXPECT_EQ(model.LineOf(4), 1u);
    EXPECT_EQ(model.LineOf(9), 2u);
    // A line number past the last one gives the size of the text, here 9, instead of an invalid
    // offset.
    EXPECT_EQ(model.LineStart(7), model.GetText().size());
}
