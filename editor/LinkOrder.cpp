/*
 * Keeps the order of links around an edit as two snapshots and writes one back on request.
 * RecordBefore has to come first, since it picks the module and fills both snapshots; RecordAfter
 * then replaces the second, and Restore applies either one. A list is written back only while it
 * holds the recorded links in another order, so a link made or removed in between is neither lost
 * nor brought back. The snapshots are plain pointers: the module and the recorded connectors must
 * still exist when Restore runs.
 */
#include "editor/LinkOrder.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"
#include "schematic/CSchematicItem.h"
#include "schematic/PointerCounts.h"

#include <algorithm>

namespace
{
// The same links in another order, each counted by address (std::is_permutation is
// quadratic for lists that differ near their front, a sorted copy n log n: a module of ten
// thousand links put back).
template <class A, class B> bool IsReordering(const A& now, const B& recorded)
{
    // The size test must come first, because std::equal reads as many entries from recorded as now
    // has. Lists already in the recorded order return false too, which spares the caller a
    // pointless rewrite.
    if (now.size() != recorded.size() || std::equal(now.begin(), now.end(), recorded.begin()))
        return false;
    PointerCounts<CLink> counts(recorded.size());
    for (const CLink* link : recorded)
        counts.Add(link);
    // With equal sizes, finding a recorded partner for each current link proves that both lists
    // hold the same links, repeats included.
    return std::all_of(now.begin(), now.end(),
                       [&](const CLink* link) { return counts.TakeOne(link); });
}
} // namespace

void LinkOrder::RecordBefore(CInstCustom* module)
{
    // A module without contents counts as none, so RecordAfter and Restore then do nothing.
    m_module = module && module->m_pContents ? module : nullptr;
    m_before = m_module ? m_module->m_pContents->m_links : std::vector<CLink*>{};
    // The second snapshot starts as a copy of the first, so RestoreAfter has a valid order even if
    // RecordAfter was not called.
    m_after = m_before;
    m_warningsBefore = Warnings();
    m_warningsAfter = m_warningsBefore;
    m_listsBefore = ConnectorLists();
    m_listsAfter = m_listsBefore;
}

std::vector<std::pair<CInstConnector*, std::vector<CLink*>>> LinkOrder::ConnectorLists() const
{
    std::vector<std::pair<CInstConnector*, std::vector<CLink*>>> lists;
    if (!m_module)
        return lists;
    for (CInst* c : m_module->m_pContents->m_components)
    {
        if (!c)
            continue;
        // A list of one link or none has no order to lose, so only longer lists are stored.
        // Components inside nested modules are not visited.
        for (CInstInput* in : c->m_inputs)
            if (in->m_links.size() > 1)
                lists.emplace_back(in, in->m_links);
        for (CInstOutput* out : c->m_outputs)
            if (out->m_links.size() > 1)
                lists.emplace_back(out, out->m_links);
    }
    return lists;
}

std::vector<bool> LinkOrder::Warnings() const
{
    std::vector<bool> warnings;
    for (const CInstCustom* m = m_module; m; m = m->GetParent())
        warnings.push_back(m->m_recursionWarning);
    return warnings;
}

void LinkOrder::RecordAfter()
{
    if (!m_module)
        return;
    m_after = m_module->m_pContents->m_links;
    m_warningsAfter = Warnings();
    m_listsAfter = ConnectorLists();
}

void LinkOrder::Restore(
    const std::vector<CLink*>& order, const std::vector<bool>& warnings,
    const std::vector<std::pair<CInstConnector*, std::vector<CLink*>>>& lists) const
{
    for (const auto& [connector, links] : lists)
    {
        LinkVector& now = connector->m_links;
        // A connector that has gained or lost a link since the snapshot keeps its present list.
        if (!IsReordering(now, links))
            continue;
        now = links;
        // A link sits in two connector lists, one at either end, with a separate order number for
        // each. The kind of connector decides which number is rewritten to match the new places.
        const bool input = dynamic_cast<CInstInput*>(connector) != nullptr;
        for (size_t i = 0; i < now.size(); ++i)
            (input ? now[i]->m_inputOrder : now[i]->m_outputOrder) = static_cast<uint8_t>(i);
    }
    if (!m_module || !m_module->m_pContents)
        return;
    size_t level = 0;
    // The walk up the parents follows the order in which Warnings() stored them, and stops at the
    // shorter of the two chains.
    for (CInstCustom* m = m_module; m && level < warnings.size(); m = m->GetParent(), ++level)
        m->m_recursionWarning = warnings[level];
    std::vector<CLink*>& links = m_module->m_pContents->m_links;
    if (IsReordering(links, order))
        links = order;
}

CInstCustom* LinkModuleOf(const CSchematicItem& item)
{
    return item.m_pInst ? item.m_pInst->GetParent() : nullptr;
}
