// How many times each of a set of pointers was counted, in an open-addressing table (linear
// probing, at most half full): a count and a count taken off cost one probe or a few, where a
// sorted copy costs a search through it. The module contents settle the links a hold took out
// with it, and the editor compares a module's link list with a recorded one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

template <class T> class PointerCounts
{
  public:
    // Room for `expected` pointers before the table grows.
    explicit PointerCounts(size_t expected) { Resize(2 * expected + 2); }

    // Counts `p` once more.
    void Add(const T* p)
    {
        if (!p)
        {
            ++m_nulls;
            return;
        }
        if (2 * (m_used + 1) > m_slots.size())
            Resize(2 * m_slots.size());
        Slot& slot = Find(p);
        if (!slot.pointer)
        {
            slot.pointer = p;
            ++m_used;
        }
        ++slot.count;
    }
    // Takes one count of `p` off: false when none is left.
    bool TakeOne(const T* p)
    {
        int& count = p ? Find(p).count : m_nulls;
        if (count == 0)
            return false;
        --count;
        return true;
    }

  private:
    struct Slot
    {
        const T* pointer = nullptr;
        int count = 0;
    };

    // The slot that holds `p`, else the empty one where it would go.
    Slot& Find(const T* p)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i =
            static_cast<size_t>(
                (reinterpret_cast<uintptr_t>(p) >> 4) * UINT64_C(0x9E3779B97F4A7C15) >> m_shift) &
            mask;
        while (m_slots[i].pointer && m_slots[i].pointer != p)
            i = (i + 1) & mask;
        return m_slots[i];
    }
    void Resize(size_t atLeast)
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.resize(std::bit_ceil(atLeast));
        m_shift = 64 - std::countr_zero(m_slots.size());
        for (const Slot& slot : old)
            if (slot.pointer)
                Find(slot.pointer) = slot;
    }

    std::vector<Slot> m_slots;
    int m_shift = 0;
    size_t m_used = 0;
    int m_nulls = 0; // null marks a free slot, so null is counted here
};
