// The nested item lists of drop lists (see SplitNestedList.h).
#include "components/ruby/SplitNestedList.h"

#include "platform/text/StringUtils.h"

void SplitNestedList(const CString& text, std::vector<CString>* items, std::vector<int32_t>* levels,
                     std::vector<int32_t>* groupCounts)
{
    items->clear();
    levels->clear();
    groupCounts->clear();
    CStringList tokens;
    SplitString(text, tokens, ",", true, false);
    int32_t level = 0;
    int32_t groups = 0;
    for (const CString& token : tokens)
    {
        if (token == "<<")
        {
            ++level;
            continue;
        }
        if (token == ">>")
        {
            if (level > 0)
                --level;
            continue;
        }
        if (!levels->empty())
        {
            if (levels->back() < level)
                ++groups;
            else
                groupCounts->push_back(groups);
        }
        items->push_back(token);
        levels->push_back(level);
    }
    if (!tokens.empty())
        groupCounts->push_back(groups);
}

bool OpensSubmenu(const std::vector<int32_t>& levels, size_t i)
{
    return i + 1 < levels.size() && levels[i + 1] > levels[i];
}

CString PickedNestedLabel(const std::vector<CString>& items, const std::vector<int32_t>& levels,
                          int index)
{
    if (index < 0)
        return CString();
    int counted = 0;
    for (size_t i = 0; i < items.size() && i < levels.size(); ++i)
    {
        if (OpensSubmenu(levels, i))
            continue;
        if (counted == index)
            return items[i];
        ++counted;
    }
    return CString();
}
