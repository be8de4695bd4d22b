// The text of a code editor: its lines (without their breaks), a 32-bit flag word per line
// (bit 0 marks a line a parser found an error in), and an undo history whose steps are groups
// of edits. The text joins the lines with "\r\n"; a text set or inserted breaks its lines at
// "\r" with an optional "\n" after it, so character offsets count two for every break.
#pragma once

#include "code/editor/CodeParser.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TextBuffer final : public IColouredEditor
{
  public:
    struct Position
    {
        int line = 0;
        int column = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };

    TextBuffer() = default; // one empty line

    // Replaces the whole text; every flag 0; the undo history emptied.
    void SetText(const CString& text);
    CString GetText() const override;

    int GetLineCount() const { return static_cast<int>(m_lines.size()); }
    // The line's characters; an empty text for a line outside the buffer.
    const std::string& GetLine(int line) const;
    uint32_t GetLineFlags(int line) const;
    void SetLineFlags(int line, uint32_t flags);

    int LineOfOffset(int offset) const override;
    void SetLineFlagExclusive(int line, int bit) override;
    void ClearLineFlags(uint32_t mask) override;

    // Edits, recorded for undo. Positions are clamped into the text. Insert answers where the
    // inserted text ends; the lines it breaks off get flags 0. Delete removes [from, to) and
    // with it the flags of the lines it joins into `from`'s line.
    Position Insert(Position at, std::string_view text);
    void Delete(Position from, Position to);

    // The edits between the two are one undo step (groups nest; the outermost counts). An
    // edit outside a group is a step of its own.
    void BeginGroup();
    void EndGroup();
    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    // Reverts the last step (text and the flags it removed) / applies it again; false when
    // there is none. Answers where the caret goes in *caret when given.
    bool Undo(Position* caret = nullptr);
    bool Redo(Position* caret = nullptr);

  private:
    struct Line
    {
        std::string text;
        uint32_t flags = 0;
    };
    struct Edit
    {
        bool insert;
        Position from;
        Position to;
        std::string text;            // inserted or removed, lines joined by "\r\n"
        std::vector<uint32_t> flags; // a delete: the flags of the lines it joined
    };
    using Step = std::vector<Edit>;

    Position Clamp(Position p) const;
    Position InsertRaw(Position at, std::string_view text);
    void DeleteRaw(Position from, Position to, std::string* removed, std::vector<uint32_t>* flags);
    void Record(Edit edit);

    std::vector<Line> m_lines = std::vector<Line>(1);
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    Step m_group;
    int m_groupDepth = 0;
};
