#include "platform/keyboard/UsKeyboardLayout.h"

#include <array>
#include <cstddef>

namespace kestrune
{
namespace
{
constexpr int16_t kShift = 0x100, kCtrl = 0x200;

struct KeyRow
{
    uint8_t virtualKey;
    char plain;
    char shifted;
};

// The keys that type printable characters: the letters and the space come in a loop below.
constexpr KeyRow kRows[] = {
    {'0', '0', ')'},   {'1', '1', '!'},  {'2', '2', '@'},  {'3', '3', '#'},   {'4', '4', '$'},
    {'5', '5', '%'},   {'6', '6', '^'},  {'7', '7', '&'},  {'8', '8', '*'},   {'9', '9', '('},
    {0xBA, ';', ':'},  {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},  {0xBE, '.', '>'},
    {0xBF, '/', '?'},  {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'},
    {0xDE, '\'', '"'},
};

constexpr std::array<int16_t, 128> BuildTable()
{
    std::array<int16_t, 128> t{};
    for (int16_t& v : t)
        v = -1;
    t[' '] = 0x20;
    for (int i = 0; i < 26; ++i)
    {
        t[static_cast<std::size_t>('a' + i)] = static_cast<int16_t>('A' + i);
        t[static_cast<std::size_t>('A' + i)] = static_cast<int16_t>(kShift | ('A' + i));
        // The control characters 1 to 26 are Ctrl and their letter.
        t[static_cast<std::size_t>(1 + i)] = static_cast<int16_t>(kCtrl | ('A' + i));
    }
    for (const KeyRow& row : kRows)
    {
        t[static_cast<std::size_t>(row.plain)] = row.virtualKey;
        t[static_cast<std::size_t>(row.shifted)] = static_cast<int16_t>(kShift | row.virtualKey);
    }
    // Keys of their own, and the control characters typed with Ctrl on punctuation keys.
    t[0x08] = 0x08;         // Backspace
    t[0x09] = 0x09;         // Tab
    t[0x0D] = 0x0D;         // Enter
    t[0x0A] = kCtrl | 0x0D; // Ctrl+Enter
    t[0x1B] = 0x1B;         // Escape
    t[0x1C] = kCtrl | 0xDC; // Ctrl+backslash
    t[0x1D] = kCtrl | 0xDD; // Ctrl+]
    t[0x1E] = kCtrl | kShift | '6';
    t[0x1F] = kCtrl | kShift | 0xBD;
    t[0x00] = kCtrl | kShift | '2';
    t[0x7F] = kCtrl | 0x08; // Ctrl+Backspace
    return t;
}

constexpr std::array<int16_t, 128> kTable = BuildTable();
static_assert(kTable['a'] == 0x41 && kTable['A'] == 0x141 && kTable['?'] == 0x1BF);
} // namespace

int16_t VkKeyScanUs(char ch)
{
    const auto byte = static_cast<unsigned char>(ch);
    return byte < kTable.size() ? kTable[byte] : int16_t(-1);
}
} // namespace kestrune
