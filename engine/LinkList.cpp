// Ordered link lists of connectors.
#include "engine/LinkList.h"

#include "platform/msgbox/MessageSink.h"

#include <algorithm>

namespace link_list
{
namespace
{
constexpr size_t kMaxLinks = 255;

bool RefuseWhenFull(const LinkVector& links)
{
    if (links.size() < kMaxLinks)
        return false;
    kestrune::ShowMessage("A connector can hold at most 255 links; the link was not made.");
    return true;
}
} // namespace

void Renumber(LinkVector& links, OrderByte order)
{
    for (size_t i = 0; i < links.size(); ++i)
        links[i]->*order = static_cast<uint8_t>(i);
}

int Add(LinkVector& links, CLink* link, bool renumberAll, bool sortByPosition, OrderByte order)
{
    if (RefuseWhenFull(links))
        return -1;
    links.push_back(link);
    const int index = static_cast<int>(links.size()) - 1;
    if (renumberAll)
        Renumber(links, order);
    else if (sortByPosition)
    {
        // Stable insertion sort by the stored bytes, which are left as they are.
        for (size_t i = 1; i < links.size(); ++i)
            for (size_t j = i; j > 0 && links[j]->*order < links[j - 1]->*order; --j)
                std::swap(links[j], links[j - 1]);
    }
    else
        link->*order = static_cast<uint8_t>(index);
    return index;
}

bool Insert(LinkVector& links, CLink* link, OrderByte order)
{
    if (std::find(links.begin(), links.end(), link) == links.end())
    {
        if (RefuseWhenFull(links))
            return false;
        const size_t at = link->*order;
        if (at < links.size())
            links.insert(links.begin() + static_cast<std::ptrdiff_t>(at), link);
        else
            links.push_back(link);
    }
    Renumber(links, order);
    return true;
}

void Remove(LinkVector& links, CLink* link, bool all, OrderByte order)
{
    if (links.empty())
        return;
    if (all)
        links.EraseEvery(link);
    else
    {
        auto found = std::find(links.begin(), links.end(), link);
        if (found != links.end())
            links.erase(found);
    }
    Renumber(links, order);
}

bool Move(LinkVector& links, int from, int to, OrderByte order)
{
    const int count = static_cast<int>(links.size());
    if (count == 0)
        return false;
    if ((from != -1 && (from < 0 || from >= count)) || (to != -1 && (to < 0 || to >= count)))
        return false;
    if (from == -1)
        from = count - 1;
    CLink* link = links[static_cast<size_t>(from)];
    links.erase(links.begin() + from);
    if (to == -1 || to >= static_cast<int>(links.size()))
        links.push_back(link);
    else
        links.insert(links.begin() + to, link);
    Renumber(links, order);
    return true;
}
} // namespace link_list
