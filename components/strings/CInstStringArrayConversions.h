// Between strings and string arrays: cut a string into one-byte elements or by separator and
// chunk length, join an array (plainly or with a separator), split an array at an index, find
// an element, and fetch the element at an index on a trigger (kept and saved).
#pragma once

#include "components/strings/StringComponent.h"

class CInstStringToStringArray : public CInstStringPassThrough
{
    KESTRUNE_STRING_COMPONENT(CInstStringToStringArray, CInstStringPassThrough)
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    std::vector<CString> m_result;
};

class CInstStringToStringArray2 : public CInstStringOncePerStamp
{
    KESTRUNE_STRING_COMPONENT(CInstStringToStringArray2, CInstStringOncePerStamp)
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    std::vector<CString> m_result;
};

class CInstStringArrayToString : public CInstStringPassThrough
{
    KESTRUNE_STRING_COMPONENT(CInstStringArrayToString, CInstStringPassThrough)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstStringArrayToString2 : public CInstStringOncePerStamp
{
    KESTRUNE_STRING_COMPONENT(CInstStringArrayToString2, CInstStringOncePerStamp)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstStringArraySplit : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstStringArraySplit, CInst)
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    std::vector<CString> m_firstPart;
    std::vector<CString> m_restPart;
};

class CInstStringArrayFind : public CInstStringPassThrough
{
    KESTRUNE_STRING_COMPONENT(CInstStringArrayFind, CInstStringPassThrough)
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
};

class CInstStringGetAt : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstStringGetAt, CInst)
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void ReLinkStreamInputs() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    CString m_value;
    bool m_fetchAfterLoad = false;

  private:
    void Fetch();
};

namespace kestrune
{
// The pieces of `text` between `separator`s (trimmed; none for an all-blank text), or the
// whole text with an empty separator; each piece cut into chunks of `chunk` bytes when
// 1 <= chunk < its length.
std::vector<CString> SplitIntoPieces(const CString& text, const CString& separator, int chunk);
CString JoinStringArray(const std::vector<CString>* strings, const CString& separator);
int FindInStringArray(const std::vector<CString>* strings, const CString& text, bool caseSensitive,
                      bool fromEnd);
} // namespace kestrune
