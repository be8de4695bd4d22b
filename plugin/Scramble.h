// The byte scramble of embedded schematics and of scrambled zipped documents: byte i (counted
// from the first byte of an entry, or of the zip) is rotated left by kScrambleTable[i % 4]
// bits when written and right by the same amount when read. It only keeps the stream from
// being readable at a glance: it is obfuscation, not protection, and anyone with this table
// undoes it. The archive writer and reader and the document container all use this one
// table; changing a value makes every exported plugin unreadable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune
{
inline constexpr uint8_t kScrambleTable[4] = {3, 7, 2, 5};

inline uint8_t RotateLeft8(uint8_t v, unsigned bits)
{
    bits &= 7;
    return bits ? static_cast<uint8_t>((v << bits) | (v >> (8 - bits))) : v;
}

// `position` is the stream position of data[0] (0 at the start of an entry or of the zip).
inline void ScrambleBytes(uint8_t* data, size_t count, size_t position = 0)
{
    for (size_t i = 0; i < count; ++i)
        data[i] = RotateLeft8(data[i], kScrambleTable[(position + i) % 4]);
}

inline void UnscrambleBytes(uint8_t* data, size_t count, size_t position = 0)
{
    for (size_t i = 0; i < count; ++i)
        data[i] = RotateLeft8(data[i], 8 - (kScrambleTable[(position + i) % 4] & 7));
}
} // namespace kestrune
