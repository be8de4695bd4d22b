#include "gui/ColourRangeList.h"

#include <algorithm>

void ColourRangeLine::Close(int32_t length)
{
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const ColourRange& a, const ColourRange& b) { return a.first < b.first; });
    std::vector<ColourRange> closed;
    int32_t next = 0; // the first character no range has covered yet
    for (const ColourRange& r : ranges)
    {
        if (r.first > next && next < length)
            closed.push_back({next, std::min(r.first, length) - 1, 0});
        closed.push_back(r);
        next = std::max(next, r.last + 1);
    }
    if (next < length)
        closed.push_back({next, length - 1, 0});
    ranges.swap(closed);
}
