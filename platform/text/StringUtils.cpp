// CString helpers: formatting, character removal, splitting, joining, prefix tests, control-
// character escaping and GUID text. See StringUtils.h for the contract of each.
#include "platform/text/StringUtils.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

CString FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CString out;
    out.FormatV(format, args);
    va_end(args);
    return out;
}

void RemoveCharacters(CString& text, const char* characters)
{
    for (const char* c = characters; c && *c; ++c)
        text.Remove(*c);
}

CString SplitOffFirstToken(CString& text, const CString& separator)
{
    int at = separator.IsEmpty() ? -1 : text.Find(separator.GetString());
    if (at < 0)
    {
        CString whole = text;
        text.Empty();
        return whole;
    }
    CString token = text.Left(at);
    text = text.Mid(at + separator.GetLength());
    return token;
}

void SplitString(const CString& text, CStringList& parts, const CString& separator, bool trimFirst,
                 bool lineBreaksAsSeparators)
{
    CString work = text;
    if (trimFirst)
        work.TrimRight();
    if (lineBreaksAsSeparators && separator != "\r\n")
    {
        work.Replace((separator + "\r\n").GetString(), separator.GetString());
        work.Replace("\r\n", separator.GetString());
    }
    work.Trim();
    if (work.IsEmpty())
        return;
    if (separator.IsEmpty())
    {
        // No separator to cut at: the whole (trimmed) text is the one piece.
        parts.push_back(work);
        return;
    }
    const std::string& s = work.Str();
    const std::string& sep = separator.Str();
    size_t start = 0;
    for (;;)
    {
        size_t hit = s.find(sep, start);
        CString piece(s.substr(start, hit == std::string::npos ? std::string::npos : hit - start));
        parts.push_back(piece.Trim());
        if (hit == std::string::npos)
            return;
        start = hit + sep.size();
    }
}

void JoinStrings(const CStringList& list, CString& output, const CString& separator, bool skipEmpty)
{
    bool first = true;
    for (const CString& s : list)
    {
        if (skipEmpty && s.IsEmpty())
            continue;
        if (!first)
            output += separator;
        output += s;
        first = false;
    }
}

void AppendToStringArray(const CStringList& list, CStringArray& array)
{
    array.insert(array.end(), list.begin(), list.end());
}

bool StartsWith(const CString& text, const CString& prefix)
{
    return !prefix.IsEmpty() && text.View().starts_with(prefix.View());
}

bool StartsWithNoCase(const CString& text, const CString& prefix)
{
    return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
           text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

bool EscapeControlCharacters(CString& text)
{
    // The backslash goes first, so the backslashes the later steps add are not doubled.
    int n = text.Replace("\\", "\\\\");
    n += text.Replace("\t", "\\t");
    n += text.Replace("\r", "\\r");
    n += text.Replace("\n", "\\n");
    return n > 0;
}

bool UnescapeControlCharacters(CString& text)
{
    const std::string& in = text.Str();
    std::string out;
    out.reserve(in.size());
    bool replaced = false;
    for (size_t i = 0; i < in.size(); ++i)
    {
        char c = in[i];
        if (c == '\\' && i + 1 < in.size())
        {
            char next = in[i + 1];
            char plain = next == '\\'  ? '\\'
                         : next == 't' ? '\t'
                         : next == 'r' ? '\r'
                         : next == 'n' ? '\n'
                                       : 0;
            if (plain)
            {
                out += plain;
                ++i;
                replaced = true;
                continue;
            }
        }
        out += c;
    }
    if (replaced)
        text = CString(std::move(out));
    return replaced;
}

void AppendHexBytes(std::string& out, const uint8_t* data, size_t count)
{
    // One table lookup per byte: device traffic of a quarter megabyte is turned into text on
    // every read.
    static const auto kPairs = []
    {
        static const char kDigits[] = "0123456789ABCDEF";
        std::array<char[2], 256> pairs{};
        for (size_t b = 0; b < 256; ++b)
        {
            pairs[b][0] = kDigits[b >> 4];
            pairs[b][1] = kDigits[b & 15];
        }
        return pairs;
    }();
    const size_t start = out.size();
    out.resize(start + count * 2);
    char* to = out.data() + start;
    for (size_t i = 0; i < count; ++i, to += 2)
        std::memcpy(to, kPairs[data[i]], 2);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace
{

// Reads `digits` hex digits at `text + at`; false on any other character.
bool ReadHex(const char* text, int at, int digits, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i)
    {
        int v = HexDigitValue(text[at + i]);
        if (v < 0)
            return false;
        value = value << 4 | uint32_t(v);
    }
    return true;
}
} // namespace

bool StringToGuid(const CString& text, GUID& guid)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    // 0        9    14   19   24          37
    if (text.GetLength() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return false;
    const char* s = text.GetString();
    GUID g;
    uint32_t v = 0;
    if (!ReadHex(s, 1, 8, v))
        return false;
    g.Data1 = v;
    if (!ReadHex(s, 10, 4, v))
        return false;
    g.Data2 = uint16_t(v);
    if (!ReadHex(s, 15, 4, v))
        return false;
    g.Data3 = uint16_t(v);
    static constexpr int kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i)
    {
        if (!ReadHex(s, kByteAt[i], 2, v))
            return false;
        g.Data4[i] = uint8_t(v);
    }
    guid = g;
    return true;
}

CString GuidToString(const GUID& guid)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(guid.Data1), unsigned(guid.Data2), unsigned(guid.Data3), guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return CString(buffer);
}

void HexTextToBytes(const CString& text, uint8_t* bytes, int count)
{
    const int length = text.GetLength();
    for (int i = 0; i < count && 2 * i + 1 < length; ++i)
    {
        unsigned value = 0;
        for (int k = 0; k < 2; ++k)
        {
            const int digit = HexDigitValue(text[2 * i + k]);
            if (digit < 0)
                break;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes[i] = static_cast<uint8_t>(value);
    }
}
