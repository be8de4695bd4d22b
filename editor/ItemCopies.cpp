/*
 * Copies sets of schematic items together with the links among them, renews the synchronisation
 * ids of modules, and sorts a selection's links by which of their ends lie inside it. The link
 * sets start from CollectAllLinks, which drops repeats, and CollectWhere then filters them by
 * where each end lies; copying uses the internal set to know what to rebuild. Sources and clones
 * are matched by list index alone, so the two lists must stay parallel. Id renewal runs as two
 * complete passes: unshared ids are cleared first, then the remaining ones go through one shared
 * map.
 */
#include "editor/ItemCopies.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

#include <algorithm>

namespace
{
bool Contains(const std::vector<CSchematicItem>& items, const CSchematicItem& item)
{
    return item.IndexIn(items) >= 0;
}

bool HasLink(const std::vector<CSchematicLink>& links, const CSchematicLink& link)
{
    return std::any_of(links.begin(), links.end(),
                       [&](const CSchematicLink& l) { return l.IsSameLink(link); });
}

// keep receives two flags per link, source inside and target inside: a link between two of the
// items arrives as (true, true), one coming from elsewhere as (false, true).
template <typename Keep>
std::vector<CSchematicLink> CollectWhere(const std::vector<CSchematicItem>& items, Keep keep)
{
    std::vector<CSchematicLink> out;
    for (const CSchematicLink& link : CollectAllLinks(items))
        if (keep(Contains(items, link.GetSourceItem()), Contains(items, link.GetTargetItem())))
            out.push_back(link);
    return out;
}

// Links of one connector are adjacent, in that connector's list order.
template <typename ConnectorOf>
std::vector<CSchematicLink> GroupLinksBy(const std::vector<CSchematicLink>& links,
                                         ConnectorOf connectorOf)
{
    // With L1 and L3 on connector A, L2 on B, and A's own list holding L3 before L1, the links L1,
    // L2, L3 come out as L3, L1, L2.
    std::vector<CSchematicLink> out;
    out.reserve(links.size());
    for (const CSchematicLink& link : links)
    {
        // The group of an earlier link may already have taken this one.
        if (HasLink(out, link))
            continue;
        const CInstConnector* connector = link.m_pLink ? connectorOf(*link.m_pLink) : nullptr;
        // Without a link object or connector there is no list to group by, so the link is added
        // alone at this point.
        if (!connector)
        {
            out.push_back(link);
            continue;
        }
        // The connector can also hold links that were not passed in; matching against links leaves
        // those out.
        for (CLink* sibling : connector->m_links)
            for (const CSchematicLink& member : links)
                if (member.m_pLink == sibling && !HasLink(out, member))
                    out.push_back(member);
    }
    return out;
}
} // namespace

// ---- copies ----

std::vector<CSchematicItem> CloneItemsInto(std::vector<CSchematicItem> sources,
                                           const CSchematicItem& target)
{
    // If A, B and C are given and B cannot be cloned, cloned is A, C and clones is A', C', so
    // index 1 means C in both.
    std::vector<CSchematicItem> cloned;
    std::vector<CSchematicItem> clones;
    for (const CSchematicItem& source : sources)
    {
        CSchematicItem clone = source.CloneInto(target);
        if (clone.IsNone())
            continue;
        // The links are recreated between the sources that have a clone, so the two lists
        // stay index for index.
        cloned.push_back(source);
        clones.push_back(clone);
    }
    // Waits until the loop is done, because a link can only be made once both its ends have a
    // clone.
    RecreateLinksAmongClones(cloned, clones);
    sources.clear();
    return clones;
}

void RecreateLinksAmongClones(const std::vector<CSchematicItem>& sources,
                              const std::vector<CSchematicItem>& clones)
{
    for (const CSchematicLink& link : CollectInternalLinks(sources))
    {
        const LinkEnds ends = link.GetEnds();
        const int b = ends.m_source.IndexIn(sources);
        const int c = ends.m_target.IndexIn(sources);
        // Guards the indexing below when clones is shorter than sources.
        if (b < 0 || c < 0 || b >= static_cast<int>(clones.size()) ||
            c >= static_cast<int>(clones.size()))
            continue;
        const CSchematicItem& from = clones[static_cast<size_t>(b)];
        const CSchematicItem& to = clones[static_cast<size_t>(c)];
        CSchematicLink made(from.CreateLink(ends.m_nSourceIndex, to, ends.m_nTargetIndex, true,
                                            link.GetOutputLinkPosition(),
                                            link.GetInputLinkPosition()));
        if (!made.m_pLink)
            continue;
        // Read and written at the same zoom of 1.0, so the editor's current zoom plays no part.
        made.SetBendPoints(link.GetBendPoints(1.0f), 1.0f);
        // The flag can only be toggled, so the copy's own state is checked first; a blind toggle
        // could switch it off.
        if (link.IsStraight() && !made.IsStraight())
            made.ToggleStraight();
    }
}

// ---- synchronisation ids ----

bool ShareModuleId(const CSchematicItem& module, const std::vector<CSchematicItem>& items)
{
    CInstCustom* m = module.AsModule();
    if (!m)
        return false;
    // The first item that is a module decides the answer and later ones are not consulted. A list
    // without modules gives false.
    for (const CSchematicItem& item : items)
        if (CInstCustom* first = item.AsModule())
            return m->HasDuplicateId(first);
    return false;
}

void ClearUnsharedModuleIds(const CSchematicItem& item, const std::vector<CSchematicItem>& items)
{
    CInstCustom* module = item.AsModule();
    if (!module)
        return;
    if (module->m_moduleId > 0 && !ShareModuleId(item, items))
        module->m_moduleId = 0;
    // Nested modules are tested against the same top-level items, not against their parent.
    for (CInst* child : module->m_pContents->m_components)
        ClearUnsharedModuleIds(CSchematicItem(child), items);
}

void RemapModuleIds(const CSchematicItem& item, std::map<int16_t, int16_t>& map)
{
    CInstCustom* module = item.AsModule();
    if (!module)
        return;
    if (module->m_moduleId > 0)
    {
        auto found = map.find(module->m_moduleId);
        if (found == map.end())
        {
            // Without an engine the id maps to 0, and the map keeps that answer for later modules
            // with the same old id.
            CSynth* engine = module->GetSynth();
            const int16_t fresh = engine ? engine->AllocateModuleId() : 0;
            found = map.emplace(module->m_moduleId, fresh).first;
        }
        module->m_moduleId = found->second;
    }
    for (CInst* child : module->m_pContents->m_components)
        RemapModuleIds(CSchematicItem(child), map);
}

// Clearing must finish for all items before remapping starts, since remapping changes the ids that
// the sharing test compares. The single map spans the items: two modules with id 5 both get, say,
// 12, while an id already cleared to 0 is skipped.
void RenewModuleIds(const std::vector<CSchematicItem>& items)
{
    for (const CSchematicItem& item : items)
        ClearUnsharedModuleIds(item, items);
    std::map<int16_t, int16_t> map;
    for (const CSchematicItem& item : items)
        RemapModuleIds(item, map);
}

// ---- link sets ----

std::vector<CSchematicLink> CollectAllLinks(const std::vector<CSchematicItem>& items)
{
    std::vector<CSchematicLink> out;
    // A link between two of the items is listed by both of them, once as output and once as input,
    // hence the check for repeats.
    for (const CSchematicItem& item : items)
        for (const CSchematicLink& link : item.GetLinks(true, true))
            if (!HasLink(out, link))
                out.push_back(link);
    return out;
}

std::vector<CSchematicLink> CollectInternalLinks(const std::vector<CSchematicItem>& items)
{
    return CollectWhere(items, [](bool sourceIn, bool targetIn) { return sourceIn && targetIn; });
}

std::vector<CSchematicLink> CollectIncomingLinks(const std::vector<CSchematicItem>& items)
{
    // Testing one end is enough: the link was collected from one of the items, so if its source is
    // outside, its target is inside.
    return CollectWhere(items, [](bool sourceIn, bool) { return !sourceIn; });
}

std::vector<CSchematicLink> CollectOutgoingLinks(const std::vector<CSchematicItem>& items)
{
    return CollectWhere(items, [](bool, bool targetIn) { return !targetIn; });
}

std::vector<CSchematicLink> CollectBoundaryLinks(const std::vector<CSchematicItem>& items,
                                                 bool grouped)
{
    std::vector<CSchematicLink> incoming = CollectIncomingLinks(items);
    std::vector<CSchematicLink> outgoing = CollectOutgoingLinks(items);
    if (grouped)
    {
        incoming = GroupLinksBySource(incoming);
        outgoing = GroupLinksByTarget(outgoing);
    }
    incoming.insert(incoming.end(), outgoing.begin(), outgoing.end());
    return incoming;
}

std::vector<CSchematicLink> GroupLinksBySource(const std::vector<CSchematicLink>& links)
{
    return GroupLinksBy(links, [](const CLink& l) -> const CInstConnector* { return l.m_pOutput; });
}

std::vector<CSchematicLink> GroupLinksByTarget(const std::vector<CSchematicLink>& links)
{
    return GroupLinksBy(links, [](const CLink& l) -> const CInstConnector* { return l.m_pInput; });
}
