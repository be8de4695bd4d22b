// Operations over sets of items that look beyond one component: cloning a set of components
// into a module with the links among them, renewing the synchronisation ids of pasted modules,
// and the link sets of a selection (internal, incoming, outgoing), which "Make Module" and its
// edit action turn into module connectors.
#pragma once

#include "schematic/CSchematicItem.h"
#include "schematic/CSchematicLink.h"

#include <map>
#include <vector>

// Clones each source item into the target module (CSchematicItem::CloneInto) and then the
// links among the sources between the clones. The answer lists the clones in the order of the
// sources that could be cloned; a source that could not be cloned takes its links with it.
std::vector<CSchematicItem> CloneItemsInto(std::vector<CSchematicItem> sources,
                                           const CSchematicItem& target);
// For each link between two of the sources: the same link between the clones at the same
// indices, at the same places in both connectors' link lists, with the same bend points and
// straight flag. Links whose ends have no clone are left out.
void RecreateLinksAmongClones(const std::vector<CSchematicItem>& sources,
                              const std::vector<CSchematicItem>& clones);

// After a paste or duplication: modules of the items whose id no other module of the first
// listed module's tree shares lose their id; then every remaining id is replaced by a fresh
// one, equal old ids by equal new ones, so the new modules are synchronised among themselves
// and not with the modules they were copied from.
void RenewModuleIds(const std::vector<CSchematicItem>& items);
void ClearUnsharedModuleIds(const CSchematicItem& item, const std::vector<CSchematicItem>& items);
// Whether another module in the tree of the first module among the items carries the
// module's (positive) id.
bool ShareModuleId(const CSchematicItem& module, const std::vector<CSchematicItem>& items);
// The item's module and every module below it: a positive id becomes the mapped one (a fresh
// id from the engine for an id not mapped yet, then added to the map).
void RemapModuleIds(const CSchematicItem& item, std::map<int16_t, int16_t>& map);

// The links of the items, each once, in item order (inputs, then outputs, in list order).
std::vector<CSchematicLink> CollectAllLinks(const std::vector<CSchematicItem>& items);
// Both ends among the items; the source outside; the target outside.
std::vector<CSchematicLink> CollectInternalLinks(const std::vector<CSchematicItem>& items);
std::vector<CSchematicLink> CollectIncomingLinks(const std::vector<CSchematicItem>& items);
std::vector<CSchematicLink> CollectOutgoingLinks(const std::vector<CSchematicItem>& items);
// Incoming links, then outgoing links; grouped: the incoming ones by source output, the
// outgoing ones by target input.
std::vector<CSchematicLink> CollectBoundaryLinks(const std::vector<CSchematicItem>& items,
                                                 bool grouped);
// The links reordered so that links from one output (to one input) are adjacent, in that
// connector's own list order; groups in the order of their first link.
std::vector<CSchematicLink> GroupLinksBySource(const std::vector<CSchematicLink>& links);
std::vector<CSchematicLink> GroupLinksByTarget(const std::vector<CSchematicLink>& links);
