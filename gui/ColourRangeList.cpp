#include "gui/ColourRangeList.h"

#include <algorithm>
#include <queue>

namespace
{
struct Run
{
    int64_t start;
    int64_t end;
    uint32_t colour;
};

// What `ranges` paint on lo..hi, each character in the colour of the last range covering it (0
// where none does), as runs that cover lo..hi and differ from their neighbours. A sweep over
// the ranges' ends with the latest covering range on top of a heap: the cost follows the number
// of ranges, whatever the length of the interval.
std::vector<Run> Paint(const std::vector<ColourRange>& ranges, int64_t lo, int64_t hi)
{
    std::vector<Run> runs;
    if (hi < lo)
        return runs;
    struct Edge
    {
        int64_t at;
        uint32_t index;
        bool opens;
    };
    std::vector<Edge> edges;
    edges.reserve(ranges.size() * 2);
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        const int64_t s = std::max<int64_t>(ranges[i].m_start, lo);
        const int64_t e = std::min<int64_t>(ranges[i].m_end, hi);
        if (s <= e)
        {
            edges.push_back({s, static_cast<uint32_t>(i), true});
            edges.push_back({e + 1, static_cast<uint32_t>(i), false});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
    std::priority_queue<uint32_t> covering; // the latest range on top
    std::vector<bool> ended(ranges.size(), false);
    size_t k = 0;
    for (int64_t at = lo; at <= hi;)
    {
        for (; k < edges.size() && edges[k].at == at; ++k)
        {
            if (edges[k].opens)
                covering.push(edges[k].index);
            else
                ended[edges[k].index] = true;
        }
        while (!covering.empty() && ended[covering.top()])
            covering.pop();
        const int64_t next = k < edges.size() ? edges[k].at : hi + 1;
        const uint32_t colour = covering.empty() ? 0u : ranges[covering.top()].m_colour;
        if (!runs.empty() && runs.back().colour == colour)
            runs.back().end = next - 1;
        else
            runs.push_back({at, next - 1, colour});
        at = next;
    }
    return runs;
}
} // namespace

ColourRangeList::ColourRangeList(const ColourRangeList& source, int32_t first, int32_t last)
{
    SliceFrom(source, first, last);
}

void ColourRangeList::SliceFrom(const ColourRangeList& source, int32_t first, int32_t last)
{
    std::vector<ColourRange> sliced;
    for (const Run& run : Paint(source.m_ranges, first, last))
        sliced.push_back({static_cast<int32_t>(run.start - first),
                          static_cast<int32_t>(run.end - first), run.colour});
    m_ranges.swap(sliced);
}

namespace
{
// The lines' runs from one colour per character of lo..hi, painted in list order: for a text's
// colouring, whose ranges are about as long together as the text, this is a few passes over
// memory that stays with the thread from one colouring to the next.
bool SliceLinesByCells(const std::vector<ColourRange>& ranges, int64_t lo, int64_t hi,
                       const std::vector<std::pair<int32_t, int32_t>>& lines,
                       std::vector<ColourRangeList>& out)
{
    const int64_t span = hi - lo + 1;
    int64_t painted = 0;
    for (const ColourRange& r : ranges)
        painted += std::max<int64_t>(0, std::min<int64_t>(r.m_end, hi) -
                                            std::max<int64_t>(r.m_start, lo) + 1);
    if (span > (int64_t{1} << 24) || painted > 16 * span + (int64_t{1} << 20))
        return false; // positions far apart, or ranges far longer than the text: the sweep
    thread_local std::vector<uint32_t> cells;
    cells.assign(static_cast<size_t>(span), 0u);
    for (const ColourRange& r : ranges)
    {
        const int64_t s = std::max<int64_t>(r.m_start, lo);
        const int64_t e = std::min<int64_t>(r.m_end, hi);
        if (s <= e)
            std::fill(cells.begin() + (s - lo), cells.begin() + (e - lo + 1), r.m_colour);
    }
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const int64_t first = lines[i].first;
        const int64_t last = lines[i].second;
        for (int64_t at = first; at <= last;)
        {
            const uint32_t colour = cells[static_cast<size_t>(at - lo)];
            int64_t next = at + 1;
            while (next <= last && cells[static_cast<size_t>(next - lo)] == colour)
                ++next;
            out[i].Add(static_cast<int32_t>(at - first), static_cast<int32_t>(next - 1 - first),
                       colour);
            at = next;
        }
    }
    return true;
}
} // namespace

void ColourRangeList::SliceLines(const ColourRangeList& source,
                                 const std::vector<std::pair<int32_t, int32_t>>& lines,
                                 std::vector<ColourRangeList>& out)
{
    // The lists already there are refilled: their memory serves again.
    out.resize(lines.size());
    for (ColourRangeList& line : out)
        line.RemoveAll();
    if (lines.empty())
        return;
    // One paint over the stretch the lines span; each line takes the runs it crosses.
    int64_t lo = lines.front().first;
    int64_t hi = lines.front().second;
    for (const auto& [first, last] : lines)
    {
        lo = std::min<int64_t>(lo, first);
        hi = std::max<int64_t>(hi, last);
    }
    if (hi >= lo && SliceLinesByCells(source.m_ranges, lo, hi, lines, out))
        return;
    const std::vector<Run> runs = Paint(source.m_ranges, lo, hi);
    size_t r = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const int64_t first = lines[i].first;
        const int64_t last = lines[i].second;
        if (last < first)
            continue;
        while (r > 0 && runs[r].start > first)
            --r; // lines out of order still slice right, only slower
        while (runs[r].end < first)
            ++r;
        std::vector<ColourRange>& ranges = out[i].m_ranges;
        for (size_t k = r; k < runs.size() && runs[k].start <= last; ++k)
            ranges.push_back({static_cast<int32_t>(std::max(runs[k].start, first) - first),
                              static_cast<int32_t>(std::min(runs[k].end, last) - first),
                              runs[k].colour});
    }
}

void ColourRangeList::FillGaps(int32_t length)
{
    std::stable_sort(m_ranges.begin(), m_ranges.end(),
                     [](const ColourRange& a, const ColourRange& b)
                     { return a.m_start < b.m_start; });
    std::vector<ColourRange> filled;
    filled.reserve(m_ranges.size() * 2 + 1);
    int64_t next = 0; // the first character no range has covered yet
    for (const ColourRange& r : m_ranges)
    {
        if (next < r.m_start)
        {
            filled.push_back({static_cast<int32_t>(next), r.m_start - 1, 0});
            next = r.m_start;
        }
        filled.push_back(r);
        next = std::max<int64_t>(next, int64_t{r.m_end} + 1);
    }
    if (next < length)
        filled.push_back({static_cast<int32_t>(next), length - 1, 0});
    m_ranges.swap(filled);
}

ColourRange ColourRangeList::GetRange(int index) const
{
    if (index < 0 || index >= GetCount())
        return ColourRange();
    return m_ranges[static_cast<size_t>(index)];
}
