/*
 * Finds, overwrites, cuts and splits strings by byte position. A pull on a component fetches its
 * inputs one by one with the same stamp and hands the values to a free function in kestrune, which
 * knows nothing of components or stamps. No result is kept between pulls. A position outside the
 * text is no error: it gives an empty string or the unchanged text.
 */
#include "components/strings/CInstStringEdit.h"

#include "components/strings/StringArrayRecord.h"
#include "resources/StringResources.h"

#include <algorithm>

KESTRUNE_STRING_TEXTS(CInstStringFind, 25557, 25556)
KESTRUNE_STRING_TEXTS(CInstStringReplace, 25566, 25565)
KESTRUNE_STRING_TEXTS(CInstStringSubStr, 25572, 25571)
KESTRUNE_STRING_TEXTS(CInstStringSplit, 25568, 25567)
KESTRUNE_STRING_TEXTS(CInstStringNewLine, 23805, 23804)

namespace kestrune
{
int FindString(const CString& text, const CString& pattern, bool caseSensitive, bool fromEnd)
{
    // An empty pattern counts as not found. std::string would report a match at 0, or at the
    // text's length when searching from the end.
    if (pattern.IsEmpty())
        return -1;
    // Folding changes letters but not the length, so an offset found in the folded copy is also
    // valid in `text`.
    const std::string t = FoldCase(text, caseSensitive).Str();
    const std::string p = FoldCase(pattern, caseSensitive).Str();
    const size_t at = fromEnd ? t.rfind(p) : t.find(p);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString OverwriteString(const CString& text, int position, const CString& replacement)
{
    const int length = text.GetLength();
    if (position < 0 || position >= length)
        return text;
    CString result = text.Left(position) + replacement;
    // The bytes of `text` behind the overwritten part. "abcdef" with "XY" at 2: 6 - 2 - 2 = 2, so
    // "abXY" gets "ef" back.
    const int tail = length - replacement.GetLength() - position;
    if (tail > 0)
        result += text.Right(tail);
    // The result keeps the old length: "XYZ" at 5 of "abcdef" makes "abcdeXYZ", cut to "abcdeX".
    return result.Left(length);
}

CString SubString(const CString& text, int start, int count)
{
    if (start < 0 || start >= text.GetLength() || count <= 0)
        return CString();
    // Limiting the count to what is left, instead of testing start + count, cannot overflow: start
    // 4, count 10 in six bytes gives two bytes.
    return text.Mid(start, std::min(count, text.GetLength() - start));
}

CString SplitLeft(const CString& text, int position)
{
    // Complements SplitRight: at 2, "abcdef" gives "ab" and "cdef"; at 0 or below, this half is
    // empty and the other is the whole text.
    return position >= 1 ? text.Left(std::min(position, text.GetLength())) : CString();
}

CString SplitRight(const CString& text, int position)
{
    const int from = std::max(position, 0);
    return from < text.GetLength() ? text.Mid(from) : CString();
}
} // namespace kestrune

using kestrune::PullBoolean;
using kestrune::PullInt;
using kestrune::PullString;

int CInstStringFind::R2L_GetInt(uint32_t stamp, int)
{
    const CString text = PullString(this, 0, stamp);
    const CString pattern = PullString(this, 1, stamp);
    return kestrune::FindString(text, pattern, PullBoolean(this, 2, stamp),
                                PullBoolean(this, 3, stamp));
}

CString CInstStringReplace::R2L_GetString(uint32_t stamp, int)
{
    const CString text = PullString(this, 0, stamp);
    const int position = PullInt(this, 1, stamp);
    return kestrune::OverwriteString(text, position, PullString(this, 2, stamp));
}

CString CInstStringSubStr::R2L_GetString(uint32_t stamp, int)
{
    const CString text = PullString(this, 0, stamp);
    const int start = PullInt(this, 1, stamp);
    return kestrune::SubString(text, start, PullInt(this, 2, stamp));
}

CString CInstStringSplit::R2L_GetString(uint32_t stamp, int outIndex)
{
    const CString text = PullString(this, 0, stamp);
    const int position = PullInt(this, 1, stamp);
    return outIndex == 0 ? kestrune::SplitLeft(text, position)
                         : kestrune::SplitRight(text, position);
}

CString CInstStringNewLine::R2L_GetString(uint32_t, int)
{
    return "\r\n";
}
