// The code parser between an editor and the colourings: the error line's flag, the owner's
// error, and one colour list per line of the text.
#include "code/editor/CodeParser.h"
#include "code/editor/AsmFormatter.h"
#include "code/editor/DspFormatter.h"
#include "platform/debuglog/DebugOutput.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// An editor of lines joined by "\r\n", with a flag word per line.
class FakeEditor final : public IColouredEditor
{
  public:
    explicit FakeEditor(std::string text) : m_text(std::move(text)) {}

    CString GetText() const override { return CString(m_text); }
    int LineOfOffset(int offset) const override
    {
        if (offset < 0 || offset >= static_cast<int>(m_text.size()))
            return -1;
        int line = 0;
        for (int i = 0; i < offset; ++i)
            line += m_text[static_cast<size_t>(i)] == '\n';
        return line;
    }
    void SetLineFlagExclusive(int line, int bit) override
    {
        for (auto& [l, flags] : m_flags)
            flags &= ~(1u << bit);
        m_flags[line] |= 1u << bit;
    }
    void ClearLineFlags(uint32_t mask) override
    {
        for (auto& [l, flags] : m_flags)
            flags &= ~mask;
    }

    std::map<int, uint32_t> m_flags;

  private:
    std::string m_text;
};

class Owner final : public ICodeParserOwner
{
  public:
    explicit Owner(int mode) : m_mode(mode) {}
    int GetCodeMode() const override { return m_mode; }
    void ClearCodeError() override { m_calls += "clear "; }
    void SetCodeError() override { m_calls += "set "; }
    std::string m_calls;

  private:
    int m_mode;
};

TEST(CodeParser, FlagsTheLineWhereParsingStopped)
{
    Owner owner(CCodeParser::kDspMode);
    CCodeParser parser(owner);
    FakeEditor editor("float x;\r\nx = 1;\r\nstage(0) {\r\n  x = ;\r\n}");
    editor.m_flags = {{0, 1u | 0x100u}, {3, 4u}};
    ColourRangeLines lines(7);
    parser.ParseText(editor, lines);
    // bit 0 moves to the line of "stage"; other bits stay
    EXPECT_EQ(editor.m_flags, (std::map<int, uint32_t>{{0, 0x100u}, {2, 1u}, {3, 4u}}));
    EXPECT_EQ(owner.m_calls, "set ");
    ASSERT_EQ(lines.size(), 5u);
    // line 2 "stage(0) {": green, magenta, olive, magenta, black, magenta
    EXPECT_EQ(lines[2].Ranges(), (std::vector<ColourRange>{{0, 4, CDspFormatter::kBuiltin},
                                                           {5, 5, CDspFormatter::kOperator},
                                                           {6, 6, CDspFormatter::kLiteral},
                                                           {7, 7, CDspFormatter::kOperator},
                                                           {8, 8, 0},
                                                           {9, 9, CDspFormatter::kOperator}}));
    // nothing after the stop is coloured
    EXPECT_EQ(lines[4].Ranges(), (std::vector<ColourRange>{{0, 0, 0}}));

    FakeEditor fixed("float x;\r\nx = 1;\r\n");
    fixed.m_flags = {{1, 0x1FFu}};
    parser.ParseText(fixed, lines);
    EXPECT_EQ(fixed.m_flags, (std::map<int, uint32_t>{{1, 0x100u}})); // bits 0-7 cleared
    EXPECT_EQ(owner.m_calls, "set clear ");
    // a text ending in "\r\n": its last, empty line has no list
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].Ranges(), (std::vector<ColourRange>{{0, 0, CDspFormatter::kName},
                                                           {1, 1, 0},
                                                           {2, 2, CDspFormatter::kOperator},
                                                           {3, 3, 0},
                                                           {4, 4, CDspFormatter::kLiteral},
                                                           {5, 5, CDspFormatter::kOperator}}));
}

TEST(CodeParser, AssemblerLinesAndEmptyLines)
{
    kestrune::DebugOutputCapture quiet;
    Owner owner(CCodeParser::kAssemblerMode);
    CCodeParser parser(owner);
    FakeEditor editor("ret;\r\n\r\nadd eax, ebx\r\nret;");
    ColourRangeLines lines;
    parser.ParseText(editor, lines);
    EXPECT_EQ(editor.m_flags, (std::map<int, uint32_t>{{2, 1u}}));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].Ranges(),
              (std::vector<ColourRange>{{0, 2, CAsmFormatter::kKeyword}, {3, 3, 0}}));
    EXPECT_TRUE(lines[1].IsEmpty()); // an empty line: an empty list
    EXPECT_EQ(lines[2].GetRange(0), (ColourRange{0, 2, CAsmFormatter::kKeyword}));
    EXPECT_EQ(lines[3].Ranges(), (std::vector<ColourRange>{{0, 3, 0}}));
}

// Another mode colours nothing and counts as valid; a valid text without ranges leaves the
// lists empty, so every line is drawn plain.
TEST(CodeParser, NoRangesNoLists)
{
    for (int mode : {2, CCodeParser::kDspMode})
    {
        Owner owner(mode);
        CCodeParser parser(owner);
        FakeEditor editor("// nothing\r\n");
        editor.m_flags = {{0, 1u}};
        ColourRangeLines lines(3);
        parser.ParseText(editor, lines);
        EXPECT_TRUE(lines.empty()) << mode;
        EXPECT_EQ(editor.m_flags, (std::map<int, uint32_t>{{0, 0u}})) << mode;
        EXPECT_EQ(owner.m_calls, "clear ") << mode;
    }
}
} // namespace
