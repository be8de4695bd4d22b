// The nested item lists of the script's drop lists: comma-separated labels, where a token "<<"
// opens a deeper level and ">>" closes one (never below level 0). An entry whose next entry
// lies deeper opens a submenu holding the deeper entries that follow it; such an entry takes no
// command id, so the index a pick reports counts only the entries that do not open one.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <vector>

// Empties the three lists, then walks the trimmed tokens of the text: `items` and `levels`
// get each entry and its level; `groupCounts` gets, from the second entry on, the number of
// deeper levels entered so far whenever an entry is not deeper than the one before it, and once
// more at the end when the text held a token.
void SplitNestedList(const CString& text, std::vector<CString>* items, std::vector<int32_t>* levels,
                     std::vector<int32_t>* groupCounts);

// Whether entry i opens a submenu (the entry after it lies deeper).
bool OpensSubmenu(const std::vector<int32_t>& levels, size_t i);

// The label of the entry that a pick's index counts to when entries that open a submenu are
// skipped; "" when the index is out of range.
CString PickedNestedLabel(const std::vector<CString>& items, const std::vector<int32_t>& levels,
                          int index);
