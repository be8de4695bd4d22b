#include "code/editor/CodeParser.h"

#include "code/editor/AsmFormatter.h"
#include "code/editor/DspFormatter.h"

#include <utility>
#include <vector>

void CCodeParser::ParseText(IColouredEditor& editor, ColourRangeLines& lines)
{
    const CString text = editor.GetText();
    ColourRangeList& ranges = m_ranges;
    ranges.RemoveAll();
    int32_t stop = -1;
    switch (m_owner.GetCodeMode())
    {
    case kDspMode:
        stop = CDspFormatter::FormatCode(text, ranges);
        break;
    case kAssemblerMode:
        stop = CAsmFormatter::FormatCode(text, ranges);
        break;
    default:
        break;
    }
    if (stop < 0)
    {
        editor.ClearLineFlags(0xFF);
        m_owner.ClearCodeError();
    }
    else
    {
        const int line = editor.LineOfOffset(stop);
        if (line >= 0)
            editor.SetLineFlagExclusive(line, 0);
        m_owner.SetCodeError();
    }
    if (ranges.IsEmpty())
    {
        lines.clear();
        return;
    }
    // The lines' first and last characters: a line ends at "\r" (the "\n" after it skipped);
    // the last line counts when it is not empty.
    const std::string& s = text.Str();
    const int32_t length = static_cast<int32_t>(s.size());
    std::vector<std::pair<int32_t, int32_t>> spans;
    int32_t start = 0;
    for (int32_t i = 0; i < length; ++i)
    {
        if (s[static_cast<size_t>(i)] != '\r')
            continue;
        spans.emplace_back(start, i - 1);
        if (i + 1 < length && s[static_cast<size_t>(i) + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < length)
        spans.emplace_back(start, length - 1);
    ColourRangeList::SliceLines(ranges, spans, lines);
    ranges.RemoveAll();
}
