// Lookup of a built-in MODULE resource by id over the generated table (ascending ids).
#include "resources/ModuleResources.h"

#include <algorithm>

std::span<const uint8_t> FindModuleResource(int id)
{
    const std::span<const ModuleResource> all = GetModuleResources();
    auto it = std::lower_bound(all.begin(), all.end(), id,
                               [](const ModuleResource& r, int key) { return r.id < key; });
    if (it == all.end() || it->id != id)
        return {};
    return {it->data, it->size};
}
