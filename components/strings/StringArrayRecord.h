// The stream form of a string array inside a component payload: int32 count, then that many
// archive strings, element 0 first. A count larger than the bytes left (each string needs at
// least its one-byte length) is refused before anything is allocated; a negative count reads
// as an empty array.
//
// Sizes that come from inputs (an index that pads an array, a text file's length) are capped
// at the limits below: above them the operation does nothing, as for a negative size.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <vector>

class CArchive;

namespace kestrune
{
inline constexpr int32_t kMaxStringArrayIndex = (1 << 20) - 1; // up to 1 048 576 elements
inline constexpr int64_t kMaxTextFileBytes = 64ll << 20;       // 64 MiB

void ReadStringArrayRecord(CArchive& ar, std::vector<CString>& strings);
void WriteStringArrayRecord(CArchive& ar, const std::vector<CString>& strings);

// Elements compared byte for byte; ASCII letters folded to upper case when not `caseSensitive`.
CString FoldCase(const CString& text, bool caseSensitive);
} // namespace kestrune
