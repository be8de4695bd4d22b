// A colouring as one letter per character, for rows that line the expected colours up under
// their text: what the editor shows once the ranges are sliced (the later of two overlapping
// ranges wins, uncovered characters are black).
#pragma once

#include "gui/ColourRangeList.h"

#include <cstdint>
#include <map>
#include <string>

namespace colourmask
{
// `letters` maps each colour value to its letter; black is ".", any other colour "?".
inline std::string Of(const ColourRangeList& ranges, int32_t length,
                      const std::map<uint32_t, char>& letters)
{
    std::string mask;
    for (const ColourRange& run : ColourRangeList(ranges, 0, length - 1))
    {
        auto it = letters.find(run.m_colour);
        const char letter = run.m_colour == 0 ? '.' : it == letters.end() ? '?' : it->second;
        mask.append(static_cast<size_t>(run.m_end - run.m_start + 1), letter);
    }
    return mask;
}
} // namespace colourmask
