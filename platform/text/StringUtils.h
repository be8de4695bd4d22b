// CString helpers used across the system: printf-style formatting, removing characters (safe
// file names), splitting and joining lists, prefix tests, escaping of control characters for
// one-line text formats, and the registry text form of GUIDs. Everything works on
// Windows-1252 bytes, case-sensitively unless the name says otherwise, and never depends on
// the process locale.
#pragma once

#include "platform/mfc/CStringArray.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The nine characters a Windows file name may not hold: \ / : * ? " < > |
// Removing them (RemoveCharacters) makes a safe file name.
inline constexpr const char kFileNameCharacters[] = "\\/:*?\"<>|";

// printf-style formatting into a new string (C locale).
CString FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Removes every occurrence of each of `characters` from `text`.
void RemoveCharacters(CString& text, const char* characters);

// The text before the first `separator`; `text` keeps what follows the separator. Without a
// separator (or with an empty one) the whole text is returned and `text` becomes empty.
CString SplitOffFirstToken(CString& text, const CString& separator);

// Appends the pieces of `text` between occurrences of `separator` to `parts`, each trimmed of
// white space; empty pieces are kept, a text that is empty after trimming gives none.
// `trimFirst` cuts the text's trailing white space first; `lineBreaksAsSeparators` makes
// "\r\n" (alone or right after a separator) count as one separator.
void SplitString(const CString& text, CStringList& parts, const CString& separator, bool trimFirst,
                 bool lineBreaksAsSeparators);

// Appends the strings of `list` to `output` with `separator` between them; with `skipEmpty`
// empty strings are left out, separator and all.
void JoinStrings(const CStringList& list, CString& output, const CString& separator,
                 bool skipEmpty);

void AppendToStringArray(const CStringList& list, CStringArray& array);

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);

// Appends two upper-case hexadecimal digits per byte, without separators ("0AFF").
void AppendHexBytes(std::string& out, const uint8_t* data, size_t count);
// Hexadecimal text to bytes: the characters at 2i and 2i+1 are read together as one number
// (digits of either case; the pair's value ends at its first non-digit, so "A?" gives 0x0A and
// "?A" 0), for i below count; a last unpaired character is ignored.
void HexTextToBytes(const CString& text, uint8_t* bytes, int count);

// Both are false for an empty prefix. The NoCase form folds ASCII letters only.
bool StartsWith(const CString& text, const CString& prefix);
bool StartsWithNoCase(const CString& text, const CString& prefix);

// Backslash, tab, carriage return and line feed become "\\", "\t", "\r" and "\n", and back.
// Unescaping a backslash followed by any other character leaves both as they are, so
// UnescapeControlCharacters(EscapeControlCharacters(x)) gives x back for every text. Both
// answer whether anything was replaced.
bool EscapeControlCharacters(CString& text);
bool UnescapeControlCharacters(CString& text);

// A GUID with the field layout of the Windows structure.
struct GUID
{
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend bool operator==(const GUID&, const GUID&) = default;
};

// The registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": exactly 38 characters, hex digits
// of either case when parsing, upper case when formatting. A text of any other shape is
// refused (false) and leaves `guid` unchanged.
bool StringToGuid(const CString& text, GUID& guid);
CString GuidToString(const GUID& guid);
