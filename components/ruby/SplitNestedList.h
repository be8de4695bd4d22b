// The nested item lists of the script's drop lists: comma-separated labels, where a token "<<"
// opens a deeper level and ">>" closes one (never below level 0). An entry whose next entry
// lies deeper opens a submenu holding the deeper entries that follow it; such an entry takes no
// command id. The list is the drop-list component's (components/gui/DropListMenu.h), except
// that line breaks do not separate its entries.
#pragma once

#include "components/gui/DropListMenu.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <vector>

// Empties the three lists, then walks the trimmed tokens of the text: `items` and `levels`
// get each entry and its level; `groupCounts` gets, from the second entry on, the number of
// deeper levels entered so far whenever an entry is not deeper than the one before it, and once
// more at the end when the text held a token (for command k: the submenu entries before it).
void SplitNestedList(const CString& text, std::vector<CString>* items, std::vector<int32_t>* levels,
                     std::vector<int32_t>* groupCounts);

// The same as the menu builder takes it.
droplist::DropListItems SplitNestedList(const CString& text);
