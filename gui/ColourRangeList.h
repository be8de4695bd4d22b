// Syntax colouring as lists of colour ranges: a range says that the characters from m_start to
// m_end, both included, are drawn in m_colour (0x00BBGGRR, red in the low byte). The colouring
// parsers append ranges with offsets into the whole text, in the order their rules matched, so
// ranges may overlap and repeat; the code parser cuts that list into one list per line
// (SliceFrom), where every character is covered once and the range added last wins; a Ruby
// script builds its lines itself and closes each with FillGaps. Characters no range covers are
// drawn in colour 0 (black).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct ColourRange
{
    // The default is the empty range that GetRange answers for an index outside a list.
    int32_t m_start = -1;
    int32_t m_end = -1;
    uint32_t m_colour = 0xFFFFFF;
    friend bool operator==(const ColourRange&, const ColourRange&) = default;
};

class ColourRangeList
{
  public:
    ColourRangeList() = default;
    // The slice of `source` for the characters first to last (see SliceFrom).
    ColourRangeList(const ColourRangeList& source, int32_t first, int32_t last);
    ColourRangeList(const ColourRangeList&) = default;
    ColourRangeList(ColourRangeList&&) noexcept = default;
    ColourRangeList& operator=(const ColourRangeList&) = default;
    ColourRangeList& operator=(ColourRangeList&&) noexcept = default;

    void Add(int32_t start, int32_t end, uint32_t colour)
    {
        m_ranges.push_back({start, end, colour});
    }

    // Replaces the content with what `source` paints on the characters first to last, each
    // character in the colour of the last range of `source` that covers it (0 where none
    // does), as ascending runs relative to `first` that cover 0 to last - first without gaps,
    // no two neighbours of one colour. Empty when last < first. Costs time in the number of
    // ranges, not in the length of the interval.
    void SliceFrom(const ColourRangeList& source, int32_t first, int32_t last);

    // Orders the ranges by their first character and adds ranges of colour 0 over what none
    // covers from 0 to length - 1. Overlapping ranges stay as they are; a range nested in a
    // longer one opens no gap after itself.
    void FillGaps(int32_t length);

    // A copy of the range at `index`; the empty range for an index outside the list.
    ColourRange GetRange(int index) const;
    int GetCount() const { return static_cast<int>(m_ranges.size()); }
    bool IsEmpty() const { return m_ranges.empty(); }
    void RemoveAll() { m_ranges.clear(); }
    const std::vector<ColourRange>& Ranges() const { return m_ranges; }
    std::vector<ColourRange>::const_iterator begin() const { return m_ranges.begin(); }
    std::vector<ColourRange>::const_iterator end() const { return m_ranges.end(); }

    // One slice per line, equal to SliceFrom(source, line.first, line.second) for each, in one
    // pass over `source`: what cuts a whole text's colouring into its lines without walking
    // every range once per line. `out` is resized to the lines; the lists in it are reused.
    static void SliceLines(const ColourRangeList& source,
                           const std::vector<std::pair<int32_t, int32_t>>& lines,
                           std::vector<ColourRangeList>& out);

  private:
    std::vector<ColourRange> m_ranges;
};

// The colour-range lists of a text's lines, in line order.
using ColourRangeLines = std::vector<ColourRangeList>;
