// What the array components share: their pulls of single inputs (guarded by the input count),
// firing an output, the one cap on sizes that come from inputs, and ArrayRecord, the stream
// form of a float or integer array (int32 count, then the elements as 4-byte little-endian
// values; a count of 0 or less is an empty array).
#pragma once

#include "engine/CInst.h"

#include <cstdint>
#include <vector>

class CArchive;

namespace arrays
{
// Sizes, lengths, indexes and point counts that an input asks for are refused above this
// many elements (64 MiB of floats), as negative ones are: the component then acts as for a
// size it cannot use. Arrays that arrive whole (copies of linked arrays) are not capped.
constexpr int32_t kMaxElements = 1 << 24;

inline bool SizeAllowed(int64_t n)
{
    return n >= 0 && n <= kMaxElements;
}

float InFloat(CInst& c, int inIndex, uint32_t stamp);
int32_t InInt(CInst& c, int inIndex, uint32_t stamp);
bool InBool(CInst& c, int inIndex, uint32_t stamp);
std::vector<float>* InFloats(CInst& c, int inIndex, uint32_t stamp);
std::vector<int32_t>* InInts(CInst& c, int inIndex, uint32_t stamp);

// The element pull of T's kind: InFloat for float, InInt for int32_t.
template <class T> T InValue(CInst& c, int inIndex, uint32_t stamp)
{
    if constexpr (std::is_same_v<T, float>)
        return InFloat(c, inIndex, stamp);
    else
        return InInt(c, inIndex, stamp);
}
template <class T> std::vector<T>* InArray(CInst& c, int inIndex, uint32_t stamp)
{
    if constexpr (std::is_same_v<T, float>)
        return InFloats(c, inIndex, stamp);
    else
        return InInts(c, inIndex, stamp);
}

// Sends a trigger on output outIndex when the component has it.
void Fire(CInst& c, int outIndex, uint32_t stamp);

// ArrayRecord. The reader checks the count against the bytes left before it allocates (a
// short stream throws the archive's end-of-file exception).
void ReadRecord(CArchive& ar, std::vector<float>& values);
void ReadRecord(CArchive& ar, std::vector<int32_t>& values);
void WriteRecord(CArchive& ar, const std::vector<float>& values);
void WriteRecord(CArchive& ar, const std::vector<int32_t>& values);
// The count of a record or list of 4-byte elements: negative counts give 0; a count beyond
// the bytes left throws before anything is allocated.
int32_t ReadElementCount(CArchive& ar);
} // namespace arrays
