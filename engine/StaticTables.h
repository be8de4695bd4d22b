// Fixed process-wide tables: the shortcut letters of primitive component types (toolbox items
// show them; the editor window creates a component when its letter is typed), and the name
// lists of the code languages (code/asm/CodeNames.h, which the assembler reads). They are
// compile-time data, so they exist before any engine and need no lock.
#pragma once

#include "code/asm/CodeNames.h"

#include <array>
#include <cstdint>
#include <utility>

// (type id, letter) in ascending type-id order.
inline constexpr std::array<std::pair<std::int32_t, char>, 16> PrimitiveShortcutMap = {{
    {1, 'M'},
    {11, 'F'},
    {17, 'Z'},
    {22, 'Q'},
    {29, 'D'},
    {88, 'S'},
    {138, 'I'},
    {139, 'O'},
    {154, 'C'},
    {236, 'A'},
    {401, 'T'},
    {402, 'R'},
    {406, 'B'},
    {1110, 'E'},
    {1191, 'G'},
    {1192, 'P'},
}};

// The letter of a type id, 0 when it has none.
char GetPrimitiveShortcutKey(int typeId);
// The first type id in ascending order whose letter is the key's low byte, -1 when none is.
int GetPrimitiveForShortcutKey(int key);
