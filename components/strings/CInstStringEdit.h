// Small string components that compute on every pull from inputs pulled with the pull's
// stamp, and pass every trigger on unchanged: find, replace (overwrite in place), sub-string,
// split in two, and the line break. Positions count bytes; the case-insensitive find folds
// ASCII letters only, as the C locale does.
#pragma once

#include "components/strings/StringComponent.h"

class CInstStringFind : public CInstStringPassThrough
{
    KESTRUNE_STRING_COMPONENT(CInstStringFind, CInstStringPassThrough)
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
};

class CInstStringReplace : public CInstStringPassThrough
{
    KESTRUNE_STRING_COMPONENT(CInstStringReplace, CInstStringPassThrough)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstStringSubStr : public CInstStringPassThrough
{
    KESTRUNE_STRING_COMPONENT(CInstStringSubStr, CInstStringPassThrough)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstStringSplit : public CInstStringPassThrough
{
    KESTRUNE_STRING_COMPONENT(CInstStringSplit, CInstStringPassThrough)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstStringNewLine : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstStringNewLine, CInst)
    bool TriggersOnInput(int) override { return false; }
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

namespace kestrune
{
// The operations themselves, on bytes.
int FindString(const CString& text, const CString& pattern, bool caseSensitive, bool fromEnd);
CString OverwriteString(const CString& text, int position, const CString& replacement);
CString SubString(const CString& text, int start, int count);
CString SplitLeft(const CString& text, int position);
CString SplitRight(const CString& text, int position);
} // namespace kestrune
