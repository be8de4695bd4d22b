// The growing connector column of components that keep exactly one free (Template) connector
// after the last linked one: the multiplexer's outputs, the selector's data inputs. Connectors
// taken off the end are parked on a stack the component owns and come back as the same
// objects, in their old order, when the column grows again; a parked connector keeps its grid
// offset, so it reappears where it was.
//
// The stack's bottom holds the connector parked first (the highest former index), its top the
// one parked last, so moving connectors back from the top restores the column's order.
#pragma once

#include "engine/CInOutSymbol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace parked_connectors
{
// Grows the column by what it needs next. Nothing parked: when `force` is set or the last
// connector has links, the last one takes `type` and `make(index)` appends a new free one.
// Connectors parked: they move back from the top of the stack, each taking `type` and its new
// index; without `force`, the ones at the bottom of the stack that still have links (up to
// the first without) stay parked.
template <class T, class Make>
void Grow(std::vector<T*>& column, std::vector<T*>& parked, int type, bool force, Make make)
{
    if (column.empty())
        return;
    if (parked.empty())
    {
        if (force || column.back()->GetLinkCount() > 0)
        {
            column.back()->SetType(type);
            column.push_back(make(column.size()));
        }
        return;
    }
    size_t count = parked.size();
    if (!force)
    {
        size_t linked = 0;
        while (linked < parked.size() && parked[linked]->GetLinkCount() > 0)
            ++linked;
        count -= linked;
    }
    for (size_t i = 0; i < count; ++i)
    {
        T* connector = parked.back();
        parked.pop_back();
        connector->SetType(type);
        connector->m_index = static_cast<uint8_t>(column.size());
        column.push_back(connector);
    }
}

// While the column holds at least `minimum` connectors and neither of its last two has a
// link, parks the last one; then the last connector is the free one and takes Template.
template <class T>
void ParkTrailing(std::vector<T*>& column, std::vector<T*>& parked, size_t minimum)
{
    while (column.size() >= minimum && column.size() >= 2 && column.back()->GetLinkCount() == 0 &&
           column[column.size() - 2]->GetLinkCount() == 0)
    {
        parked.push_back(column.back());
        column.pop_back();
    }
    if (!column.empty())
        column.back()->SetType(kConnectorTypeTemplate);
}

// Deletes every parked connector (the component owns them).
template <class T> void DeleteAll(std::vector<T*>& parked)
{
    for (T* connector : parked)
        delete connector;
    parked.clear();
}
} // namespace parked_connectors
