/*
 * Reads and writes a string array as a count followed by its strings, and folds case for
 * comparisons.
 */
#include "components/strings/StringArrayRecord.h"

#include "platform/mfc/CArchive.h"

namespace kestrune
{
void ReadStringArrayRecord(CArchive& ar, std::vector<CString>& strings)
{
    const int32_t count = ar.ReadValue<int32_t>();
    // Clearing comes before the count test, so a zero or negative count empties the caller's array
    // instead of leaving old strings in it.
    strings.clear();
    if (count <= 0)
        return;
    ar.RequireBytes(static_cast<uint64_t>(count));
    strings.resize(static_cast<size_t>(count));
    for (CString& s : strings)
        ar >> s;
}

void WriteStringArrayRecord(CArchive& ar, const std::vector<CString>& strings)
{
    ar << static_cast<int32_t>(strings.size());
    for (const CString& s : strings)
        ar << s;
}

CString FoldCase(const CString& text, bool caseSensitive)
{
    CString folded = text;
    if (!caseSensitive)
        folded.MakeUpper();
    return folded;
}
} // namespace kestrune
