// Character classes of the code languages' tokens, by table: the grammars' scans of blanks and
// words run over every character of a text. Characters outside ASCII are in no class.
#pragma once

#include <array>
#include <cstdint>

namespace codechars
{
enum : uint8_t
{
    kAlpha = 1,     // a-z A-Z
    kDigit = 2,     // 0-9
    kWord = 4,      // letters, digits and "_"
    kWordStart = 8, // letters and "_"
    kBlank = 16,    // space, tab, line feed, vertical tab, form feed, carriage return
};

constexpr std::array<uint8_t, 256> MakeTable()
{
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
    {
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        uint8_t& cls = t[static_cast<size_t>(c)];
        if (alpha)
            cls |= kAlpha;
        if (digit)
            cls |= kDigit;
        if (alpha || digit || c == '_')
            cls |= kWord;
        if (alpha || c == '_')
            cls |= kWordStart;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            cls |= kBlank;
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> kTable = MakeTable();

inline bool Is(char c, uint8_t classes)
{
    return (kTable[static_cast<unsigned char>(c)] & classes) != 0;
}
} // namespace codechars
