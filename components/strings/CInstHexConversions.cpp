#include "components/strings/CInstHexConversions.h"

#include "platform/text/StringUtils.h"
#include "resources/StringResources.h"

#include <cstdio>

KESTRUNE_STRING_TEXTS(CInstAsciiToString, 20143, 20142)
KESTRUNE_STRING_TEXTS(CInstStringToAscii, 25574, 25573)
KESTRUNE_STRING_TEXTS(CInstIntToHex, 22617, 22616)
KESTRUNE_STRING_TEXTS(CInstHexToInt, 22432, 22431)
KESTRUNE_STRING_TEXTS(CInstStringToHex, 25576, 25575)
KESTRUNE_STRING_TEXTS(CInstHexToString, 22434, 22433)
KESTRUNE_STRING_TEXTS(CInstStringBinaryToHex, 20487, 20486)
KESTRUNE_STRING_TEXTS(CInstHexToBinary, 22430, 22429)

using namespace kestrune;

namespace
{
bool IsCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

CString Hex(unsigned value, const char* format)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return CString(buffer);
}
} // namespace

namespace kestrune
{
std::optional<int32_t> ScanHex(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // A "0x" counts as a prefix only when a digit follows; otherwise the "0" is the number.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigitValue(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    bool overflow = false;
    const size_t first = i;
    for (int d; i < text.size() && (d = HexDigitValue(text[i])) >= 0; ++i)
    {
        if (value > (UINT64_MAX >> 4))
            overflow = true;
        value = (value << 4) | static_cast<uint64_t>(d);
    }
    if (i == first)
        return std::nullopt;
    if (overflow)
        value = UINT64_MAX;
    else if (negative)
        value = 0 - value;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

CString IntToHex(int32_t value)
{
    CString hex = Hex(static_cast<uint32_t>(value), "%X");
    return hex.GetLength() % 2 ? "0" + hex : hex;
}

CString StringToHex(const CString& text)
{
    std::string hex;
    for (char c : text.Str())
        hex += Hex(static_cast<unsigned char>(c), "%02X").Str();
    return CString(std::move(hex));
}

CString HexToString(const CString& text)
{
    std::string out;
    int32_t last = 0;
    const std::string& s = text.Str();
    for (size_t i = 0; i + 1 < s.size(); i += 2)
    {
        if (std::optional<int32_t> v = ScanHex(std::string_view(s).substr(i, 2)))
            last = *v;
        out += static_cast<char>(last & 0xFF);
    }
    return CString(std::move(out));
}

CString HexToBinary(const CString& text)
{
    std::string out;
    const std::string& s = text.Str();
    for (size_t i = 0; i + 1 < s.size(); i += 2)
    {
        // A pair is at most two digits, so its byte holds all of it ("-F" reads as its byte).
        const unsigned byte =
            static_cast<unsigned>(ScanHex(std::string_view(s).substr(i, 2)).value_or(0)) & 0xFF;
        std::string digits(8, '0');
        for (int bit = 0; bit < 8; ++bit)
            if (byte & (1u << bit))
                digits[static_cast<size_t>(7 - bit)] = '1';
        out += digits;
    }
    return CString(std::move(out));
}

CString BinaryToHex(const CString& text)
{
    std::string rest = text.Str();
    std::string out;
    while (!rest.empty())
    {
        const size_t take = std::min<size_t>(8, rest.size());
        const std::string group = rest.substr(rest.size() - take);
        rest.resize(rest.size() - take);
        unsigned value = 0;
        unsigned weight = 1;
        for (size_t k = group.size(); k-- > 0; weight <<= 1)
            if (group[k] >= '0' && group[k] <= '9')
                value += static_cast<unsigned>(group[k] - '0') * weight;
        out = Hex(value, "%02X").Str() + out;
    }
    return CString(std::move(out));
}
} // namespace kestrune

CString CInstAsciiToString::R2L_GetString(uint32_t stamp, int)
{
    return CString(static_cast<char>(PullInt(this, 0, stamp) & 0xFF), 1);
}

int CInstStringToAscii::R2L_GetInt(uint32_t stamp, int)
{
    const CString text = PullString(this, 0, stamp);
    return text.IsEmpty() ? 0 : static_cast<unsigned char>(text[0]);
}

CString CInstIntToHex::R2L_GetString(uint32_t stamp, int)
{
    return IntToHex(PullInt(this, 0, stamp));
}

int CInstHexToInt::R2L_GetInt(uint32_t stamp, int)
{
    return ScanHex(PullString(this, 0, stamp).View()).value_or(0);
}

CString CInstStringToHex::R2L_GetString(uint32_t stamp, int)
{
    return StringToHex(PullString(this, 0, stamp));
}

CString CInstHexToString::R2L_GetString(uint32_t stamp, int)
{
    return HexToString(PullString(this, 0, stamp));
}

CString CInstStringBinaryToHex::R2L_GetString(uint32_t stamp, int)
{
    return BinaryToHex(PullString(this, 0, stamp));
}

CString CInstHexToBinary::R2L_GetString(uint32_t stamp, int)
{
    return HexToBinary(PullString(this, 0, stamp));
}
