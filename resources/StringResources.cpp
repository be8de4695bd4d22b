// String resource lookup over the table generated from resources/strings.tsv (sorted by id,
// so a binary search finds an entry).
#include "resources/StringResources.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace
{
struct StringEntry
{
    uint32_t id;
    uint32_t offset; // into kStringText; the texts are Windows-1252 bytes
    uint32_t length;
};

#include "StringTable.inc"
} // namespace

CString LoadResourceString(unsigned id)
{
    if (id == 0)
        return CString();
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const StringEntry& e, unsigned key) { return e.id < key; });
    if (it == std::end(kStrings) || it->id != id)
        return CString();
    return CString(std::string_view(kStringText + it->offset, it->length));
}
