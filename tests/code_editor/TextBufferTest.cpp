// The code editor's text buffer: lines, offsets that count two for a break, flags, and an
// undo history of grouped edits that gives back every text byte for byte.
#include "code/editor/TextBuffer.h"
#include "code/editor/CodeParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
using P = TextBuffer::Position;

std::vector<uint32_t> Flags(const TextBuffer& b)
{
    std::vector<uint32_t> flags;
    for (int i = 0; i < b.GetLineCount(); ++i)
        flags.push_back(b.GetLineFlags(i));
    return flags;
}

TEST(TextBuffer, LinesBreakAtCarriageReturns)
{
    TextBuffer b;
    EXPECT_EQ(b.GetLineCount(), 1);
    EXPECT_EQ(b.GetText().Str(), "");
    b.SetText("a\r\nb\rc\r\n");
    ASSERT_EQ(b.GetLineCount(), 4);
    EXPECT_EQ(b.GetLine(1), "b");
    EXPECT_EQ(b.GetLine(3), "");
    EXPECT_EQ(b.GetLine(9), "");
    EXPECT_EQ(b.GetText().Str(), "a\r\nb\r\nc\r\n");
    b.SetText("x\ny");
    EXPECT_EQ(b.GetLineCount(), 1); // a lone "\n" is no break
}

TEST(TextBuffer, OffsetsCountTwoForABreak)
{
    TextBuffer b;
    b.SetText("ab\r\ncd\r\n");
    const int expected[] = {0, 0, 0, 0, 1, 1, 1, 1, -1};
    for (int offset = 0; offset < 9; ++offset)
        EXPECT_EQ(b.LineOfOffset(offset), expected[offset]) << offset;
    EXPECT_EQ(b.LineOfOffset(-1), -1);
}

TEST(TextBuffer, FlagsAndTheErrorLine)
{
    TextBuffer b;
    b.SetText("float x;\r\nx = ;\r\nx = 1;");
    b.SetLineFlags(0, 0x101);
    b.SetLineFlags(2, 4);
    struct Owner : ICodeParserOwner
    {
        int GetCodeMode() const override { return CCodeParser::kDspMode; }
        void ClearCodeError() override {}
        void SetCodeError() override {}
    } owner;
    CCodeParser parser(owner);
    ColourRangeLines lines;
    parser.ParseText(b, lines);
    EXPECT_EQ(Flags(b), (std::vector<uint32_t>{0x100, 1, 4}));
    EXPECT_EQ(lines.size(), 3u);
    b.ClearLineFlags(0xFF);
    EXPECT_EQ(Flags(b), (std::vector<uint32_t>{0x100, 0, 0}));
}

TEST(TextBuffer, AGroupIsOneUndoStep)
{
    TextBuffer b;
    b.SetText("one\r\ntwo\r\nthree");
    b.SetLineFlags(1, 8);
    b.SetLineFlags(2, 16);
    EXPECT_FALSE(b.CanUndo()); // setting the text starts afresh
    b.BeginGroup();
    EXPECT_EQ(b.Insert({0, 3}, " a\r\nb"), (P{1, 1}));
    b.Delete({1, 1}, {3, 2}); // "\r\ntwo\r\nth"
    b.Insert({9, 99}, "!");   // clamped to the end
    b.EndGroup();
    EXPECT_EQ(b.GetText().Str(), "one a\r\nbree!");
    EXPECT_EQ(Flags(b), (std::vector<uint32_t>{0, 0}));
    P caret;
    ASSERT_TRUE(b.Undo(&caret));
    EXPECT_EQ(b.GetText().Str(), "one\r\ntwo\r\nthree");
    EXPECT_EQ(Flags(b), (std::vector<uint32_t>{0, 8, 16}));
    EXPECT_EQ(caret, (P{0, 3}));
    EXPECT_FALSE(b.CanUndo());
    ASSERT_TRUE(b.Redo());
    EXPECT_EQ(b.GetText().Str(), "one a\r\nbree!");
    ASSERT_TRUE(b.Undo());
    b.Insert({0, 0}, "x"); // a new edit drops what could be redone
    EXPECT_FALSE(b.CanRedo());
    EXPECT_FALSE(b.Redo());
    b.Delete({0, 1}, {0, 0}); // reversed ends
    EXPECT_EQ(b.GetText().Str(), "one\r\ntwo\r\nthree");
}

// Random edits, some grouped: undoing every step gives back each earlier text and its flags
// byte for byte, and redoing them all gives the last one.
TEST(TextBuffer, RandomEditsUndoAndRedoExactly)
{
    std::mt19937 rng(3);
    const char* pieces[] = {"a", "bc", "\r\n", "x\r\ny", "\r", "\r\n\r\n", "long piece"};
    for (int round = 0; round < 50; ++round)
    {
        TextBuffer b;
        b.SetText("first\r\nsecond\r\n\r\nfourth");
        for (int i = 0; i < b.GetLineCount(); ++i)
            b.SetLineFlags(i, 1u << i);
        std::vector<std::pair<std::string, std::vector<uint32_t>>> states;
        for (int step = 0; step < 12; ++step)
        {
            states.emplace_back(b.GetText().Str(), Flags(b));
            const bool group = rng() % 3 == 0;
            if (group)
                b.BeginGroup();
            for (int k = 0; k < (group ? 3 : 1); ++k)
            {
                const P at{static_cast<int>(rng() % 6), static_cast<int>(rng() % 8)};
                if (rng() % 2)
                    b.Insert(at, pieces[rng() % std::size(pieces)]);
                else
                    b.Delete(at, {static_cast<int>(rng() % 6), static_cast<int>(rng() % 8)});
            }
            if (group)
                b.EndGroup();
        }
        const std::string last = b.GetText().Str();
        // each undo lands on an earlier state, in order (a step that changed nothing left
        // none to undo)
        size_t j = states.size();
        while (b.CanUndo())
        {
            b.Undo();
            const std::pair<std::string, std::vector<uint32_t>> now{b.GetText().Str(), Flags(b)};
            while (j > 0 && states[j - 1] != now)
                --j;
            ASSERT_GT(j, 0u) << round << ": an undo gave a text never there";
            --j;
        }
        EXPECT_EQ(b.GetText().Str(), states.front().first) << round;
        EXPECT_EQ(Flags(b), states.front().second) << round;
        while (b.Redo())
        {
        }
        EXPECT_EQ(b.GetText().Str(), last) << round;
    }
}
} // namespace
