// A flat hash index from names to small values: open addressing with linear probing, the hash
// kept beside each entry so that a lookup compares characters only once it has found its name.
// Names are held as views: their characters belong to the caller and must outlive the index.
// The first entry of a name stays; entries are never removed one by one.
//
// Used where names come by the hundred thousand (the assembler's declared names, a compiled
// code's variables): one allocation per doubling, one cache line per lookup in the common case.
#pragma once

#include "code/asm/RecycledBlocks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// A hash of a name read eight characters at a time (short names in one or two loads).
inline uint64_t HashName(std::string_view s)
{
    const char* p = s.data();
    size_t n = s.size();
    uint64_t h = 0x9E3779B97F4A7C15ull * (n + 1);
    for (; n > 8; p += 8, n -= 8)
    {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    if (n >= 4)
    {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        w = static_cast<uint64_t>(a) << 32 | b;
    }
    else if (n > 0)
    {
        w = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
            static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
            static_cast<unsigned char>(p[n - 1]);
    }
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}

// Equal texts of `n` characters; short ones without a library call.
inline bool SameText(const char* a, const char* b, size_t n)
{
    if (n >= 4 && n <= 8)
    {
        uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return a0 == b0 && a1 == b1;
    }
    if (n < 4)
    {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    return std::memcmp(a, b, n) == 0;
}

template <class V> class NameIndex
{
  public:
    // The value stored under `name`, or null.
    V* Find(std::string_view name) const
    {
        if (m_slots.empty())
            return nullptr;
        const Slot& s = SlotOf(name, Short(HashName(name)));
        return s.entry ? const_cast<V*>(&m_entries[s.entry - 1].value) : nullptr;
    }

    // Asks the memory for the slot a look-up of `name` starts at, for a caller that knows a
    // name some work before it looks it up: in a big index that slot is rarely in a cache.
    void Prefetch(std::string_view name) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[Short(HashName(name)) & (m_slots.size() - 1)]);
    }

    // Room for `count` names in all without growing on the way (the table doubles as Insert
    // would have doubled it).
    void Reserve(size_t count)
    {
        size_t size = m_slots.empty() ? 16 : m_slots.size();
        while (count * 4 > size * 3)
            size *= 2;
        if (size != m_slots.size())
            Rehash(size);
    }

    // Adds `name` unless it is present; answers whether it was added.
    bool Insert(std::string_view name, V value)
    {
        return InsertKept(name, value, [](std::string_view n) { return n; });
    }

    // Insert in one probe for a caller that keeps the characters itself: only when the name
    // is added, `keep(name)` answers the view the index holds from then on (the same text).
    template <class Keep> bool InsertKept(std::string_view name, V value, Keep keep)
    {
        if ((m_entries.size() + 1) * 4 > m_slots.size() * 3)
            Grow();
        const uint32_t h = Short(HashName(name));
        Slot& s = const_cast<Slot&>(SlotOf(name, h));
        if (s.entry)
            return false;
        const std::string_view kept = keep(name);
        m_entries.push_back(Entry{kept.data(), kept.size(), value});
        s = Slot{h, static_cast<uint32_t>(m_entries.size())};
        return true;
    }

    size_t Size() const { return m_entries.size(); }

    void Clear()
    {
        m_slots.clear();
        m_entries.clear();
    }

  private:
    // The probed table holds only hashes and entry numbers (8 bytes a slot); the names sit in
    // the entries in the order they came, which is the order they are mostly asked for.
    struct Slot
    {
        uint32_t hash = 0;
        uint32_t entry = 0; // 1 + index into m_entries; 0: a free slot
    };
    struct Entry
    {
        const char* text;
        size_t size;
        V value;
    };

    static uint32_t Short(uint64_t h) { return static_cast<uint32_t>(h >> 32); }

    const Slot& SlotOf(std::string_view name, uint32_t h) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask)
        {
            const Slot& s = m_slots[i];
            if (!s.entry)
                return s;
            if (s.hash == h)
            {
                const Entry& e = m_entries[s.entry - 1];
                if (e.size == name.size() && SameText(e.text, name.data(), e.size))
                    return s;
            }
        }
    }

    void Grow() { Rehash(m_slots.empty() ? 16 : m_slots.size() * 2); }

    void Rehash(size_t size)
    {
        RecycledVector<Slot> old(size);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& s : old)
        {
            if (!s.entry)
                continue;
            size_t i = s.hash & mask;
            while (m_slots[i].entry)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }

    RecycledVector<Slot> m_slots; // a power of two in size, at most three quarters used
    RecycledVector<Entry> m_entries;
};
