// Lookups in the shortcut map (see StaticTables.h).
#include "engine/StaticTables.h"

#include <algorithm>

static_assert(std::is_sorted(PrimitiveShortcutMap.begin(), PrimitiveShortcutMap.end()));

char GetPrimitiveShortcutKey(int typeId)
{
    auto it = std::lower_bound(PrimitiveShortcutMap.begin(), PrimitiveShortcutMap.end(), typeId,
                               [](const auto& entry, int key) { return entry.first < key; });
    return it != PrimitiveShortcutMap.end() && it->first == typeId ? it->second : 0;
}

int GetPrimitiveForShortcutKey(int key)
{
    // Only the low byte of a key code names the letter.
    const char letter = static_cast<char>(key & 0xFF);
    auto it = std::find_if(PrimitiveShortcutMap.begin(), PrimitiveShortcutMap.end(),
                           [letter](const auto& entry) { return entry.second == letter; });
    return it != PrimitiveShortcutMap.end() ? it->first : -1;
}
