// The code editor's find, replace and go-to logic (see TextSearch.h).
#include "code/editor/TextSearch.h"

#include <algorithm>

namespace textsearch
{
namespace
{
char Fold(char c, bool matchCase)
{
    return !matchCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Searchable(std::string_view what)
{
    return !what.empty() && what.find_first_of("\r\n") == std::string_view::npos;
}

// The first column at or after `from` where `what` starts in `line`, or -1.
int FindInLine(const std::string& line, size_t from, std::string_view what, bool matchCase)
{
    if (line.size() < what.size())
        return -1;
    for (size_t c = from; c + what.size() <= line.size(); ++c)
        if (Equal(std::string_view(line).substr(c, what.size()), what, matchCase))
            return static_cast<int>(c);
    return -1;
}
} // namespace

bool Equal(std::string_view text, std::string_view what, bool matchCase)
{
    if (text.size() != what.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (Fold(text[i], matchCase) != Fold(what[i], matchCase))
            return false;
    return true;
}

bool FindNext(const TextBuffer& buffer, Position from, std::string_view what, bool matchCase,
              bool wrap, Match* match)
{
    if (!Searchable(what))
        return false;
    const int lines = buffer.GetLineCount();
    from.line = std::clamp(from.line, 0, lines - 1);
    from.column = std::max(0, from.column);
    // From the caret to the end, then (wrapping) from the top: the caret's line comes again
    // last, whole, so a match before the caret on its line is found too.
    const int steps = wrap ? lines + 1 : lines - from.line;
    for (int i = 0; i < steps; ++i)
    {
        const int line = (from.line + i) % lines;
        const size_t start = i == 0 ? static_cast<size_t>(from.column) : 0;
        const int column = FindInLine(buffer.GetLine(line), start, what, matchCase);
        if (column >= 0)
        {
            const int end = column + static_cast<int>(what.size());
            *match = Match{{line, column}, {line, end}};
            return true;
        }
    }
    return false;
}

int ReplaceAll(TextBuffer& buffer, std::string_view what, std::string_view with, bool matchCase,
               Position* last)
{
    if (!Searchable(what))
        return 0;
    int count = 0;
    Position at{0, 0};
    Match m;
    buffer.BeginGroup();
    while (FindNext(buffer, at, what, matchCase, false, &m))
    {
        buffer.Delete(m.start, m.end);
        at = with.empty() ? m.start : buffer.Insert(m.start, with);
        ++count;
    }
    buffer.EndGroup();
    if (last && count)
        *last = at;
    return count;
}

Position LineStart(const TextBuffer& buffer, long long line)
{
    const long long last = buffer.GetLineCount();
    return Position{static_cast<int>(std::clamp(line, 1LL, last) - 1), 0};
}
} // namespace textsearch
