// The nested item lists of drop lists (see SplitNestedList.h).
#include "components/ruby/SplitNestedList.h"

#include <utility>

void SplitNestedList(const CString& text, std::vector<CString>* items, std::vector<int32_t>* levels,
                     std::vector<int32_t>* groupCounts)
{
    droplist::DropListItems list = SplitNestedList(text);
    *items = std::move(list.items);
    *levels = std::move(list.levels);
    *groupCounts = std::move(list.headerOffsets);
}

droplist::DropListItems SplitNestedList(const CString& text)
{
    return droplist::ParseDropList(text, false);
}
