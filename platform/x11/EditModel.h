// EditModel: what an edit widget holds apart from any window: the text (Windows-1252 bytes),
// the caret and the selection, and the editing keys and characters of a single-line,
// password or multi-line text box. Line breaks are "\r\n", as the text of a multi-line edit
// control reads; the caret never stands between the two bytes. A single-line model never
// takes a line break (pasted ones are cut off at the first). A password model gives nothing
// to the clipboard.
//
// The clipboard is the process's own (cut and copy fill it, paste reads it); the desktop's
// clipboard is not reached.
#pragma once

#include <cstddef>
#include <string>

namespace kestrune
{
class EditModel
{
  public:
    enum class Kind
    {
        kSingleLine,
        kPassword,
        kMultiLine,
    };
    // The keys the model acts on; the widget maps X keysyms to them.
    enum class Key
    {
        kLeft,
        kRight,
        kUp,
        kDown,
        kHome,
        kEnd,
        kBackspace,
        kDelete,
        kReturn,
    };

    explicit EditModel(Kind kind = Kind::kSingleLine) : m_kind(kind) {}

    Kind GetKind() const { return m_kind; }
    bool IsMultiLine() const { return m_kind == Kind::kMultiLine; }
    const std::string& GetText() const { return m_text; }
    // Replaces the text; the caret goes to its start, with no selection.
    void SetText(const std::string& text);
    size_t GetCaret() const { return m_caret; }
    // The selection from the anchor to the caret; both equal when nothing is selected.
    size_t GetAnchor() const { return m_anchor; }
    size_t SelectionStart() const { return m_anchor < m_caret ? m_anchor : m_caret; }
    size_t SelectionEnd() const { return m_anchor < m_caret ? m_caret : m_anchor; }
    bool HasSelection() const { return m_anchor != m_caret; }
    std::string GetSelectedText() const;
    // Selects from start to end (an end of -1, or past the text, is its end); the caret is at
    // the end.
    void SetSelection(long start, long end);
    void SelectAll() { SetSelection(0, -1); }
    // The caret to a position (moved off the middle of a line break); with `extend` the
    // anchor stays.
    void MoveCaret(size_t position, bool extend);

    // An editing key; true when the text changed. Return inserts a line break in a
    // multi-line model and does nothing in the others.
    bool KeyDown(Key key, bool shift, bool control);
    // Typed characters replace the selection; control characters other than the multi-line
    // model's line break are dropped. True when the text changed.
    bool InsertText(const std::string& text);

    // The process's clipboard. Cut and paste answer whether the text changed.
    bool Cut();
    void Copy() const;
    bool Paste();
    static std::string& Clipboard();

    // Lines of the text for drawing: the byte offset at which line `index` starts, and the
    // number of lines (at least 1).
    size_t LineCount() const;
    size_t LineStart(size_t index) const;
    size_t LineEnd(size_t index) const; // before its line break
    size_t LineOf(size_t position) const;

  private:
    // Removes the selection; true when there was one.
    bool EraseSelection();
    size_t Previous(size_t position) const;
    size_t Next(size_t position) const;
    std::string Filter(const std::string& text) const;

    Kind m_kind;
    std::string m_text;
    size_t m_caret = 0;
    size_t m_anchor = 0;
};
} // namespace kestrune
