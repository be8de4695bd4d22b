// The colouring parsers an editor calls when its text changed: a parser reads the editor's
// text, refills the editor's colour lists (one per line, offsets from the line start) and may
// mark the line of a syntax error with flag bit 0.
#pragma once

#include "gui/ColourRangeList.h"
#include "platform/mfc/CString.h"

#include <cstdint>

// What a parser reads and marks of the editor it colours.
class IColouredEditor
{
  public:
    virtual ~IColouredEditor() = default;
    // The whole text, lines joined by "\r\n".
    virtual CString GetText() const = 0;
    // The line holding the character at `offset` (each "\r\n" counts two); -1 outside the text.
    virtual int LineOfOffset(int offset) const = 0;
    // Sets flag bit `bit` on `line` and clears it on every other line.
    virtual void SetLineFlagExclusive(int line, int bit) = 0;
    // Clears the flag bits of `mask` on every line.
    virtual void ClearLineFlags(uint32_t mask) = 0;
};

class CMultiLineEditorParser
{
  public:
    virtual ~CMultiLineEditorParser() = default;
    // Empties `lines` and refills it with the colours of the editor's current text.
    virtual void ParseText(IColouredEditor& editor, ColourRangeLines& lines) = 0;
};

// The code component as the code parser sees it.
class ICodeParserOwner
{
  public:
    virtual ~ICodeParserOwner() = default;
    virtual int GetCodeMode() const = 0; // kAssemblerMode, kDspMode, or another (no colours)
    virtual void ClearCodeError() = 0;
    virtual void SetCodeError() = 0;
};

class CCodeParser final : public CMultiLineEditorParser
{
  public:
    static constexpr int kAssemblerMode = 0;
    static constexpr int kDspMode = 1;

    explicit CCodeParser(ICodeParserOwner& owner) : m_owner(owner) {}

    // Colours the text by the owner's mode: without a syntax error it clears flag bits 0 to 7
    // on every line and the owner's error; with one it flags the line where parsing stopped
    // and sets the owner's error. Then, when the colouring gave ranges, one list per line
    // (lines end at "\r"; a last empty line gets none); without ranges, no list at all.
    void ParseText(IColouredEditor& editor, ColourRangeLines& lines) override;

  private:
    ICodeParserOwner& m_owner;
    ColourRangeList m_ranges; // the whole text's colouring, its memory kept between calls
};
