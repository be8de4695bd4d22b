// The edit widget's text, caret and selection (see EditModel.h).
#include "platform/x11/EditModel.h"

#include <algorithm>

namespace kestrune
{
namespace
{
// Filter is the way in for all text and MoveCaret keeps edits from splitting a pair, so each break
// in the text has exactly this form. The line searches rely on that and step over a break by a
// fixed 2 bytes.
constexpr char kBreak[] = "\r\n";
} // namespace

std::string& EditModel::Clipboard()
{
    static std::string clipboard;
    return clipboard;
}

void EditModel::SetText(const std::string& text)
{
    m_text = Filter(text);
    // The old offsets could lie past the end of the new text, so both go back to 0.
    m_caret = m_anchor = 0;
}

std::string EditModel::GetSelectedText() const
{
    return m_text.substr(SelectionStart(), SelectionEnd() - SelectionStart());
}

void EditModel::SetSelection(long start, long end)
{
    const size_t size = m_text.size();
    // A negative value at either bound means the text's end. The start may exceed the end: the
    // anchor is set first, then the caret extends from it in either direction.
    const size_t s = start < 0 ? size : std::min(static_cast<size_t>(start), size);
    const size_t e = end < 0 ? size : std::min(static_cast<size_t>(end), size);
    MoveCaret(s, false);
    MoveCaret(e, true);
}

void EditModel::MoveCaret(size_t position, bool extend)
{
    position = std::min(position, m_text.size());
    // In "a\r\nb" position 2 lies between the two bytes and becomes 1. The anchor is copied
    // afterwards, so it gets the corrected value too.
    if (position > 0 && position < m_text.size() && m_text[position - 1] == '\r' &&
        m_text[position] == '\n')
        --position;
    m_caret = position;
    if (!extend)
        m_anchor = position;
}

size_t EditModel::Previous(size_t position) const
{
    if (position == 0)
        return 0;
    if (position >= 2 && m_text.compare(position - 2, 2, kBreak) == 0)
        return position - 2;
    return position - 1;
}

size_t EditModel::Next(size_t position) const
{
    if (position >= m_text.size())
        return m_text.size();
    // compare clips its range at the end of the text, so the last byte is tested without reading
    // past it.
    if (m_text.compare(position, 2, kBreak) == 0)
        return position + 2;
    return position + 1;
}

size_t EditModel::LineCount() const
{
    // Empty text counts as one line, and "a\r\n" as two, the second one empty.
    size_t n = 1;
    for (size_t at = m_text.find(kBreak); at != std::string::npos; at = m_text.find(kBreak, at + 2))
        ++n;
    return n;
}

size_t EditModel::LineStart(size_t index) const
{
    size_t start = 0;
    for (size_t i = 0; i < index; ++i)
    {
        const size_t at = m_text.find(kBreak, start);
        // An index past the last line answers the text's size.
        if (at == std::string::npos)
            return m_text.size();
        start = at + 2;
    }
    return start;
}

size_t EditModel::LineEnd(size_t index) const
{
    const size_t start = LineStart(index);
    const size_t at = m_text.find(kBreak, start);
    return at == std::string::npos ? m_text.size() : at;
}

size_t EditModel::LineOf(size_t position) const
{
    size_t line = 0;
    for (size_t at = m_text.find(kBreak); at != std::string::npos && at < position;
         at = m_text.find(kBreak, at + 2))
        ++line;
    return line;
}

bool EditModel::EraseSelection()
{
    if (!HasSelection())
        return false;
    const size_t start = SelectionStart();
    m_text.erase(start, SelectionEnd() - start);
    m_caret = m_anchor = start;
    return true;
}

// Control characters never enter the text; a multi-line model keeps its line breaks (a lone
// CR or LF becomes one), a single-line model ends at the first break.
std::string EditModel::Filter(const std::string& text) const
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Unsigned, so that bytes from 0x80 up pass the 0x20 test below instead of comparing as
        // negative.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n')
        {
            if (!IsMultiLine())
                break;
            out += kBreak;
            // The LF of a CR LF pair is skipped, or one break would become two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            continue;
        }
        if (c == '\t' && IsMultiLine())
            out += '\t';
        else if (c >= 0x20 && c != 0x7F)
            out += static_cast<char>(c);
    }
    return out;
}

bool EditModel::InsertText(const std::string& text)
{
    const std::string clean = Filter(text);
    // Input that filters down to nothing leaves the selection in place.
    if (clean.empty())
        return false;
    EraseSelection();
    m_text.insert(m_caret, clean);
    m_caret += clean.size();
    m_anchor = m_caret;
    return true;
}

bool EditModel::KeyDown(Key key, bool shift, bool control)
{
    switch (key)
    {
    case Key::kLeft:
        if (HasSelection() && !shift)
            MoveCaret(SelectionStart(), false);
        else
            MoveCaret(Previous(m_caret), shift);
        return false;
    case Key::kRight:
        if (HasSelection() && !shift)
            MoveCaret(SelectionEnd(), false);
        else
            MoveCaret(Next(m_caret), shift);
        return false;
    case Key::kHome:
        MoveCaret(control ? 0 : LineStart(LineOf(m_caret)), shift);
        return false;
    case Key::kEnd:
        MoveCaret(control ? m_text.size() : LineEnd(LineOf(m_caret)), shift);
        return false;
    case Key::kUp:
    case Key::kDown:
    {
        const size_t line = LineOf(m_caret);
        // The column is a byte count taken afresh from the caret at each press. Going from column
        // 8 to a line of 3 bytes lands on column 3, and the next press starts from 3.
        const size_t column = m_caret - LineStart(line);
        if (key == Key::kUp && line == 0)
            MoveCaret(0, shift);
        else if (key == Key::kDown && line + 1 >= LineCount())
            MoveCaret(m_text.size(), shift);
        else
        {
            const size_t target = key == Key::kUp ? line - 1 : line + 1;
            const size_t start = LineStart(target);
            MoveCaret(std::min(start + column, LineEnd(target)), shift);
        }
        return false;
    }
    case Key::kBackspace:
        if (EraseSelection())
            return true;
        if (m_caret == 0)
            return false;
        {
            const size_t from = Previous(m_caret);
            m_text.erase(from, m_caret - from);
            m_caret = m_anchor = from;
        }
        return true;
    case Key::kDelete:
        if (EraseSelection())
            return true;
        if (m_caret >= m_text.size())
            return false;
        m_text.erase(m_caret, Next(m_caret) - m_caret);
        return true;
    case Key::kReturn:
        return IsMultiLine() && InsertText(kBreak);
    }
    return false;
}

bool EditModel::Cut()
{
    // Tested before erasing, since Copy would store nothing for a password and the text would be
    // lost.
    if (m_kind == Kind::kPassword || !HasSelection())
        return false;
    Copy();
    return EraseSelection();
}

void EditModel::Copy() const
{
    if (m_kind != Kind::kPassword && HasSelection())
        Clipboard() = GetSelectedText();
}

bool EditModel::Paste()
{
    const std::string clip = Clipboard();
    if (clip.empty())
        return false;
    // Erased here because InsertText keeps the selection when nothing survives the filter. Pasting
    // "\r\nabc" into a single-line model inserts nothing but still removes the selection, which
    // counts as a change.
    const bool erased = EraseSelection();
    return InsertText(clip) || erased;
}
} // namespace kestrune
