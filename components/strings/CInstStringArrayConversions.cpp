/*
 * Converts between strings and string arrays and looks elements up, mostly at the moment a reader
 * asks. A read pulls the inputs, hands them to the plain functions at the top and returns the
 * result; arrays go out as pointers to members, which the next read overwrites. Where further
 * pulls follow the array's, the array is copied first, since a pull can run other components. The
 * element fetch differs: it works on a trigger, and reads return the kept value.
 */
#include "components/strings/CInstStringArrayConversions.h"

#include "components/strings/StringArrayRecord.h"
#include "platform/mfc/CArchive.h"
#include "platform/text/StringUtils.h"
#include "resources/StringResources.h"

#include <algorithm>

KESTRUNE_STRING_TEXTS(CInstStringToStringArray, 25578, 25577)
KESTRUNE_STRING_TEXTS(CInstStringToStringArray2, 25580, 25579)
KESTRUNE_STRING_TEXTS(CInstStringArrayToString, 25553, 25552)
KESTRUNE_STRING_TEXTS(CInstStringArrayToString2, 25555, 25554)
KESTRUNE_STRING_TEXTS(CInstStringArraySplit, 25551, 25550)
KESTRUNE_STRING_TEXTS(CInstStringArrayFind, 25549, 25548)
KESTRUNE_STRING_TEXTS(CInstStringGetAt, 25561, 25560)

using namespace kestrune;

namespace kestrune
{
std::vector<CString> SplitIntoPieces(const CString& text, const CString& separator, int chunk)
{
    CStringList pieces;
    if (separator.IsEmpty())
        pieces.push_back(text);
    else
        SplitString(text, pieces, separator, true, false);
    std::vector<CString> result;
    for (const CString& piece : pieces)
    {
        // A piece that fits goes through whole, as does an empty one. Otherwise the last chunk
        // takes what is left: "abcdefg" with a chunk of 3 gives "abc", "def" and "g".
        if (chunk < 1 || chunk >= piece.GetLength())
        {
            result.push_back(piece);
            continue;
        }
        for (int at = 0; at < piece.GetLength(); at += chunk)
            result.push_back(piece.Mid(at, chunk));
    }
    return result;
}

CString JoinStringArray(const std::vector<CString>* strings, const CString& separator)
{
    std::string joined;
    if (strings)
        for (size_t k = 0; k < strings->size(); ++k)
        {
            // The separator goes before each element but the first, so empty elements still show:
            // "a", "" and "b" joined with "-" give "a--b". A null array gives an empty string.
            if (k)
                joined += separator.Str();
            joined += (*strings)[k].Str();
        }
    return CString(std::move(joined));
}

int FindInStringArray(const std::vector<CString>* strings, const CString& text, bool caseSensitive,
                      bool fromEnd)
{
    if (!strings)
        return -1;
    const CString wanted = FoldCase(text, caseSensitive);
    // Searching from the end still runs forward but keeps the last hit: for "a" in "a", "b", "a"
    // the answer is 0 from the start and 2 from the end. No hit gives -1.
    int found = -1;
    for (size_t k = 0; k < strings->size(); ++k)
        if (FoldCase((*strings)[k], caseSensitive) == wanted)
        {
            found = static_cast<int>(k);
            if (!fromEnd)
                break;
        }
    return found;
}
} // namespace kestrune

std::vector<CString>* CInstStringToStringArray::R2L_GetStringArray(uint32_t stamp, int)
{
    const CString text = PullString(this, 0, stamp);
    m_result.clear();
    for (char c : text.Str())
        m_result.emplace_back(c, 1);
    return &m_result;
}

std::vector<CString>* CInstStringToStringArray2::R2L_GetStringArray(uint32_t stamp, int)
{
    const CString text = PullString(this, 0, stamp);
    const CString separator = PullString(this, 1, stamp);
    m_result = SplitIntoPieces(text, separator, PullInt(this, 2, stamp));
    return &m_result;
}

CString CInstStringArrayToString::R2L_GetString(uint32_t stamp, int)
{
    return JoinStringArray(PullStringArray(this, 0, stamp), CString());
}

CString CInstStringArrayToString2::R2L_GetString(uint32_t stamp, int)
{
    const std::vector<CString>* strings = PullStringArray(this, 0, stamp);
    // Without an array the separator is not pulled at all.
    if (!strings)
        return CString();
    const std::vector<CString> copy = *strings; // the separator's pull may change the array
    return JoinStringArray(&copy, PullString(this, 1, stamp));
}

void CInstStringArraySplit::L2R_TriggerId(uint32_t stamp, int)
{
    RenewStamp(&stamp);
    TriggerOutputs(this, stamp);
}

std::vector<CString>* CInstStringArraySplit::R2L_GetStringArray(uint32_t stamp, int outIndex)
{
    const std::vector<CString>* strings = PullStringArray(this, 0, stamp);
    if (!strings)
        return nullptr;
    const std::vector<CString> copy = *strings;
    const int n = PullInt(this, 1, stamp);
    // Negative counts become 0 before the cast, which would otherwise wrap to a huge size. With 4
    // elements, -3 cuts at 0 and 9 cuts at 4, leaving the rest empty.
    const size_t cut = std::min(copy.size(), static_cast<size_t>(std::max(n, 0)));
    if (outIndex == 0)
    {
        // Each output fills its own member, so reading one part leaves the other's array
        // untouched.
        m_firstPart.assign(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(cut));
        return &m_firstPart;
    }
    m_restPart.assign(copy.begin() + static_cast<std::ptrdiff_t>(cut), copy.end());
    return &m_restPart;
}

int CInstStringArrayFind::R2L_GetInt(uint32_t stamp, int)
{
    const std::vector<CString>* strings = PullStringArray(this, 0, stamp);
    if (!strings)
        return -1;
    const std::vector<CString> copy = *strings;
    const CString text = PullString(this, 1, stamp);
    const bool caseSensitive = PullBoolean(this, 2, stamp);
    return FindInStringArray(&copy, text, caseSensitive, PullBoolean(this, 3, stamp));
}

void CInstStringGetAt::LoadBinData(CArchive& ar, int16_t version)
{
    // From version 94 on the value is stored with the component. Older data lacks it, so the fetch
    // is put off until ReLinkStreamInputs, because it needs the linked inputs.
    if (version >= 94)
    {
        ar >> m_value;
        return;
    }
    m_fetchAfterLoad = true;
    QueueForAfterLoad();
}

void CInstStringGetAt::SaveBinData(CArchive& ar)
{
    ar << m_value;
}

void CInstStringGetAt::ReLinkStreamInputs()
{
    if (m_fetchAfterLoad)
        Fetch();
}

void CInstStringGetAt::Fetch()
{
    const std::vector<CString>* strings = PullStringArray(this, 0, NewStamp());
    // The index pull may change the producer's array: keep what the first pull answered.
    const std::vector<CString> copy = strings ? *strings : std::vector<CString>();
    const int index = PullInt(this, 1, NewStamp());
    // An index outside the array gives an empty string and does not keep the former value.
    m_value = index >= 0 && static_cast<size_t>(index) < copy.size()
                  ? copy[static_cast<size_t>(index)]
                  : CString();
}

void CInstStringGetAt::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    RenewStamp(&stamp);
    if (inIndex != 2)
        return;
    // The new value is in place before the outputs are triggered, so readers that respond get it.
    Fetch();
    TriggerOutputs(this, stamp);
}

CString CInstStringGetAt::R2L_GetString(uint32_t, int)
{
    return m_value;
}
