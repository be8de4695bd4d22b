// Windows-1252 <-> UTF-8. Schematic texts are Windows-1252 bytes; Pango, X11 and file names
// want UTF-8. glibc's iconv refuses the five bytes Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D), which Windows passes through as the C1 controls U+0081 and so on, so the
// table is our own and maps them the same way: every byte converts, and back again.
#pragma once

#include <string>
#include <string_view>

namespace kestrune
{
// The code point of one Windows-1252 byte.
char32_t Win1252ToCodePoint(unsigned char byte);

// The Windows-1252 byte of a code point, or -1 when the code page has none.
int CodePointToWin1252(char32_t cp);

// Every byte maps to one code point, so this never fails.
std::string Win1252ToUtf8(std::string_view bytes);

// Code points without a Windows-1252 byte, and malformed UTF-8 sequences, become '?'; `exact`,
// when given, tells whether none did (a name that must open the same file again needs it).
std::string Utf8ToWin1252(std::string_view utf8, bool* exact = nullptr);
} // namespace kestrune
