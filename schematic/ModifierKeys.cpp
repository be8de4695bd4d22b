// The modifier-key seam of the schematic editor.
#include "schematic/ModifierKeys.h"

#include <atomic>

namespace
{
std::atomic<ModifierKeyReader> g_reader{nullptr};
} // namespace

ModifierKeyReader SetModifierKeyReader(ModifierKeyReader reader)
{
    return g_reader.exchange(reader);
}

ModifierKeys ReadModifierKeys()
{
    const ModifierKeyReader reader = g_reader.load();
    return reader ? reader() : ModifierKeys{};
}
