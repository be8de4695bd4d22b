// The ordered link list both kinds of connector keep: each link stores its position on the
// connector in an order byte (CLink::m_inputOrder or m_outputOrder), which link records save,
// so a list holds at most 255 links. One implementation for both connectors, parameterised
// by the order byte.
#pragma once

#include "engine/LinkVector.h"
#include "schematic/CLink.h"

#include <cstdint>
#include <vector>

namespace link_list
{
using OrderByte = uint8_t CLink::*;

void Renumber(LinkVector& links, OrderByte order);
// Appends the link (refused with a message and -1 when the list is full).
int Add(LinkVector& links, CLink* link, bool renumberAll, bool sortByPosition, OrderByte order);
// Puts the link back at the index its order byte names (appended when beyond the end); a link
// already in the list stays where it is. False when the list is full.
bool Insert(LinkVector& links, CLink* link, OrderByte order);
// Removes the first occurrence (every occurrence when `all`) and renumbers.
void Remove(LinkVector& links, CLink* link, bool all, OrderByte order);
bool Move(LinkVector& links, int from, int to, OrderByte order);
} // namespace link_list
