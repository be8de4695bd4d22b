#include "code/editor/TextBuffer.h"

#include <algorithm>

namespace
{
// The lines of a text: breaks at "\r" with an optional "\n" after it.
std::vector<std::string> SplitAtBreaks(std::string_view text)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\r')
        {
            lines.back() += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lines.emplace_back();
    }
    return lines;
}
} // namespace

void TextBuffer::SetText(const CString& text)
{
    std::vector<std::string> lines = SplitAtBreaks(text.Str());
    m_lines.assign(lines.size(), Line());
    for (size_t i = 0; i < lines.size(); ++i)
        m_lines[i].text = std::move(lines[i]);
    m_undo.clear();
    m_redo.clear();
    m_group.clear();
    m_groupDepth = 0;
}

CString TextBuffer::GetText() const
{
    size_t size = 0;
    for (const Line& l : m_lines)
        size += l.text.size() + 2;
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < m_lines.size(); ++i)
    {
        if (i > 0)
            text += "\r\n";
        text += m_lines[i].text;
    }
    return CString(std::move(text));
}

const std::string& TextBuffer::GetLine(int line) const
{
    static const std::string none;
    return line >= 0 && line < GetLineCount() ? m_lines[static_cast<size_t>(line)].text : none;
}

uint32_t TextBuffer::GetLineFlags(int line) const
{
    return line >= 0 && line < GetLineCount() ? m_lines[static_cast<size_t>(line)].flags : 0;
}

void TextBuffer::SetLineFlags(int line, uint32_t flags)
{
    if (line >= 0 && line < GetLineCount())
        m_lines[static_cast<size_t>(line)].flags = flags;
}

int TextBuffer::LineOfOffset(int offset) const
{
    if (offset < 0)
        return -1;
    int64_t start = 0;
    for (size_t i = 0; i < m_lines.size(); ++i)
    {
        // the line's characters and, but for the last line, its "\r\n"
        const int64_t end =
            start + static_cast<int64_t>(m_lines[i].text.size()) + (i + 1 < m_lines.size() ? 2 : 0);
        if (offset < end)
            return static_cast<int>(i);
        start = end;
    }
    return -1;
}

void TextBuffer::SetLineFlagExclusive(int line, int bit)
{
    if (bit < 0 || bit > 31)
        return;
    const uint32_t mask = 1u << bit;
    for (size_t i = 0; i < m_lines.size(); ++i)
        m_lines[i].flags =
            static_cast<int>(i) == line ? m_lines[i].flags | mask : m_lines[i].flags & ~mask;
}

void TextBuffer::ClearLineFlags(uint32_t mask)
{
    for (Line& l : m_lines)
        l.flags &= ~mask;
}

TextBuffer::Position TextBuffer::Clamp(Position p) const
{
    p.line = std::clamp(p.line, 0, GetLineCount() - 1);
    p.column = std::clamp(p.column, 0, static_cast<int>(GetLine(p.line).size()));
    return p;
}

TextBuffer::Position TextBuffer::InsertRaw(Position at, std::string_view text)
{
    std::vector<std::string> pieces = SplitAtBreaks(text);
    Line& first = m_lines[static_cast<size_t>(at.line)];
    std::string tail = first.text.substr(static_cast<size_t>(at.column));
    first.text.erase(static_cast<size_t>(at.column));
    first.text += pieces[0];
    Position end{at.line, static_cast<int>(first.text.size())};
    if (pieces.size() > 1)
    {
        std::vector<Line> added(pieces.size() - 1);
        for (size_t k = 1; k < pieces.size(); ++k)
            added[k - 1].text = std::move(pieces[k]);
        m_lines.insert(m_lines.begin() + at.line + 1, added.begin(), added.end());
        end = {at.line + static_cast<int>(added.size()),
               static_cast<int>(m_lines[static_cast<size_t>(at.line) + added.size()].text.size())};
    }
    m_lines[static_cast<size_t>(end.line)].text += tail;
    return end;
}

void TextBuffer::DeleteRaw(Position from, Position to, std::string* removed,
                           std::vector<uint32_t>* flags)
{
    const size_t a = static_cast<size_t>(from.line);
    const size_t b = static_cast<size_t>(to.line);
    if (a == b)
    {
        std::string& text = m_lines[a].text;
        if (removed)
            *removed = text.substr(static_cast<size_t>(from.column),
                                   static_cast<size_t>(to.column - from.column));
        text.erase(static_cast<size_t>(from.column), static_cast<size_t>(to.column - from.column));
        return;
    }
    if (removed)
    {
        *removed = m_lines[a].text.substr(static_cast<size_t>(from.column));
        for (size_t k = a + 1; k < b; ++k)
            *removed += "\r\n" + m_lines[k].text;
        *removed += "\r\n" + m_lines[b].text.substr(0, static_cast<size_t>(to.column));
    }
    if (flags)
        for (size_t k = a + 1; k <= b; ++k)
            flags->push_back(m_lines[k].flags);
    m_lines[a].text.erase(static_cast<size_t>(from.column));
    m_lines[a].text += m_lines[b].text.substr(static_cast<size_t>(to.column));
    m_lines.erase(m_lines.begin() + static_cast<long>(a) + 1,
                  m_lines.begin() + static_cast<long>(b) + 1);
}

TextBuffer::Position TextBuffer::Insert(Position at, std::string_view text)
{
    at = Clamp(at);
    const Position end = InsertRaw(at, text);
    if (!text.empty())
        Record({true, at, end, std::string(text), {}});
    return end;
}

void TextBuffer::Delete(Position from, Position to)
{
    from = Clamp(from);
    to = Clamp(to);
    if (to.line < from.line || (to.line == from.line && to.column < from.column))
        std::swap(from, to);
    if (from == to)
        return;
    Edit edit{false, from, to, {}, {}};
    DeleteRaw(from, to, &edit.text, &edit.flags);
    Record(std::move(edit));
}

void TextBuffer::Record(Edit edit)
{
    m_redo.clear();
    m_group.push_back(std::move(edit));
    if (m_groupDepth == 0)
    {
        m_undo.push_back(std::move(m_group));
        m_group.clear();
    }
}

void TextBuffer::BeginGroup()
{
    ++m_groupDepth;
}

void TextBuffer::EndGroup()
{
    if (m_groupDepth == 0 || --m_groupDepth > 0)
        return;
    if (!m_group.empty())
        m_undo.push_back(std::move(m_group));
    m_group.clear();
}

bool TextBuffer::Undo(Position* caret)
{
    if (m_undo.empty())
        return false;
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    for (auto it = step.rbegin(); it != step.rend(); ++it)
    {
        if (it->insert)
        {
            DeleteRaw(it->from, it->to, nullptr, nullptr);
        }
        else
        {
            InsertRaw(it->from, it->text);
            for (size_t k = 0; k < it->flags.size(); ++k)
                m_lines[static_cast<size_t>(it->from.line) + 1 + k].flags = it->flags[k];
        }
        if (caret)
            *caret = it->from;
    }
    m_redo.push_back(std::move(step));
    return true;
}

bool TextBuffer::Redo(Position* caret)
{
    if (m_redo.empty())
        return false;
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    for (const Edit& e : step)
    {
        if (e.insert)
            InsertRaw(e.from, e.text);
        else
            DeleteRaw(e.from, e.to, nullptr, nullptr);
        if (caret)
            *caret = e.insert ? e.to : e.from;
    }
    m_undo.push_back(std::move(step));
    return true;
}
