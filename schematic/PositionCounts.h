// Counts at the positions 0 .. size - 1 of a list, as a Fenwick tree: the sum of the counts
// before a position, and the position where the sums pass a total, each in log(size) steps.
// The module contents take many components out of their list, and put many back, with it in
// one pass: the place each would have had one at a time is a count of those before it.
#pragma once

#include <bit>
#include <cstddef>
#include <vector>

class PositionCounts
{
  public:
    PositionCounts() = default;
    // `size` positions, each counting `each`.
    PositionCounts(size_t size, int each) : m_sums(size + 1, 0)
    {
        if (each != 0)
            for (size_t i = 1; i <= size; ++i)
                m_sums[i] = each * static_cast<int>(LowBit(i));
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
    // before it (the size when there are not that many).
    size_t Find(int total) const
    {
        size_t position = 0;
        if (m_sums.size() < 2)
            return position;
        for (size_t step = std::bit_floor(m_sums.size() - 1); step > 0; step >>= 1)
            if (position + step < m_sums.size() && m_sums[position + step] <= total)
            {
                position += step;
                total -= m_sums[position];
            }
        return position;
    }

  private:
    static size_t LowBit(size_t i) { return i & (~i + 1); }

    // m_sums[i] holds the counts of the positions i - LowBit(i) .. i - 1.
    std::vector<int> m_sums;
};
