// String resource lookup over the table generated from resources/strings.tsv (sorted by id,
// so a binary search finds an entry).
#include "resources/StringResources.h"

#include <algorithm>
#include <iterator>

namespace
{
struct StringEntry
{
    unsigned id;
    const char* text; // Windows-1252 bytes
    int length;
};

// A leading row with id 0 (never looked up) keeps the array valid while the table is empty.
constexpr StringEntry kStrings[] = {
    {0, "", 0},
#include "StringTable.inc"
};
} // namespace

CString LoadResourceString(unsigned id)
{
    if (id == 0)
        return CString();
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const StringEntry& e, unsigned key) { return e.id < key; });
    if (it == std::end(kStrings) || it->id != id)
        return CString();
    return CString(it->text, it->length);
}
