// Counts at the positions 0 .. size - 1 of a list, as a Fenwick tree: the sum of the counts
// before a position, and the position where the sums pass a total, each in log(size) steps.
// The module contents take many components out of their list, and put many back, with it in
// one pass when they come in an order it cannot take at once: the place each would have had
// one at a time is a count of those before it.
#pragma once

#include <bit>
#include <cstddef>
#include <vector>

class PositionCounts
{
  public:
    PositionCounts() = default;
    // `size` positions, position p counting countAt(p), built in one pass. The tree spans a
    // power of two, so that a search takes its steps without bounds checks (the positions
    // beyond count nothing).
    template <class CountAt>
    PositionCounts(size_t size, CountAt countAt) : m_sums(std::bit_ceil(size) + 1, 0)
    {
        for (size_t i = 1; i < m_sums.size(); ++i)
        {
            if (i <= size)
                m_sums[i] += countAt(i - 1);
            if (const size_t up = i + LowBit(i); up < m_sums.size())
                m_sums[up] += m_sums[i];
        }
    }

    bool IsEmpty() const { return m_sums.empty(); }
    void Add(size_t position, int delta)
    {
        for (size_t i = position + 1; i < m_sums.size(); i += LowBit(i))
            m_sums[i] += delta;
    }
    // The sum of the counts at the positions before `position` (at most the size).
    int Before(size_t position) const
    {
        int sum = 0;
        for (size_t i = position; i > 0; i -= LowBit(i))
            sum += m_sums[i];
        return sum;
    }
    // With counts of 0 and 1: the position of the counted one that has `total` counted ones
    // before it (one at or beyond the size when there are not that many).
    size_t Find(int total) const
    {
        if (m_sums.size() < 2)
            return 0;
        const size_t span = m_sums.size() - 1; // a power of two: m_sums[span] counts them all
        if (m_sums[span] <= total)
            return span;
        size_t position = 0;
        for (size_t step = span / 2; step > 0; step >>= 1)
        {
            const int sum = m_sums[position + step];
            const bool on = sum <= total; // taken without a branch: the way is unpredictable
            position += on ? step : 0;
            total -= on ? sum : 0;
        }
        return position;
    }

  private:
    static size_t LowBit(size_t i) { return i & (~i + 1); }

    // m_sums[i] holds the counts of the positions i - LowBit(i) .. i - 1.
    std::vector<int> m_sums;
};
