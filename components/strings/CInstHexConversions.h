// Integers, character codes and texts of hexadecimal or binary digits. Characters are bytes;
// hexadecimal digits are written in upper case. Every class computes on each pull and passes
// a trigger on once per stamp, except the text-to-code converter, which passes every trigger.
// Hexadecimal text is read as the C library's scanf "%X" reads it (ScanHex), without the
// process locale.
#pragma once

#include "components/strings/StringComponent.h"

#include <optional>

class CInstAsciiToString : public CInstStringOncePerStamp
{
    KESTRUNE_STRING_COMPONENT(CInstAsciiToString, CInstStringOncePerStamp)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstStringToAscii : public CInstStringPassThrough
{
    KESTRUNE_STRING_COMPONENT(CInstStringToAscii, CInstStringPassThrough)
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
};

class CInstIntToHex : public CInstStringOncePerStamp
{
    KESTRUNE_STRING_COMPONENT(CInstIntToHex, CInstStringOncePerStamp)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstHexToInt : public CInstStringOncePerStamp
{
    KESTRUNE_STRING_COMPONENT(CInstHexToInt, CInstStringOncePerStamp)
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
};

class CInstStringToHex : public CInstStringOncePerStamp
{
    KESTRUNE_STRING_COMPONENT(CInstStringToHex, CInstStringOncePerStamp)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstHexToString : public CInstStringOncePerStamp
{
    KESTRUNE_STRING_COMPONENT(CInstHexToString, CInstStringOncePerStamp)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstStringBinaryToHex : public CInstStringOncePerStamp
{
    KESTRUNE_STRING_COMPONENT(CInstStringBinaryToHex, CInstStringOncePerStamp)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstHexToBinary : public CInstStringOncePerStamp
{
    KESTRUNE_STRING_COMPONENT(CInstHexToBinary, CInstStringOncePerStamp)
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

namespace kestrune
{
// What scanf "%X" stores into an int: C-locale white space skipped, an optional sign, an
// optional "0x"/"0X", then hexadecimal digits (an overflow saturates as strtoul does, then
// the low 32 bits are kept). Nothing when no digit can be read.
std::optional<int32_t> ScanHex(std::string_view text);
CString IntToHex(int32_t value);
CString StringToHex(const CString& text);
// A first pair that cannot be read gives the character of code 0; a later one repeats the
// character before it.
CString HexToString(const CString& text);
CString HexToBinary(const CString& text);
CString BinaryToHex(const CString& text);
} // namespace kestrune
