/*
 * Carries out and takes back edits on a list of schematic items: deleting, dropping, wrapping into
 * a module, moving and resizing. An edit that removes items detaches them and then gives them to a
 * holder; putting them back means releasing them first and reattaching them after. These edits
 * also record the module's order before and after, so that undo and redo can restore it. After an
 * edit, the relink methods repair stream and wireless links, choosing the items by whether a do,
 * redo or undo just ran.
 */
#include "editor/SelectionActions.h"

#include "editor/CSchematicModifier.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "schematic/CLink.h"

// Keeps length and order: whatever the mapping returns is stored, with nothing filtered out, so
// the first item of the result still corresponds to the first of the input.
std::vector<CSchematicItem> MapItems(const std::vector<CSchematicItem>& items,
                                     const CSchematicItem& source, const CSchematicItem& target)
{
    std::vector<CSchematicItem> mapped;
    mapped.reserve(items.size());
    for (const CSchematicItem& item : items)
        mapped.push_back(item.MapToModuleCopy(source, target));
    return mapped;
}

namespace
{
// The first item answers for the whole list, so the items are expected to share one module. An
// empty list gives null.
CInstCustom* ModuleOf(const std::vector<CSchematicItem>& items)
{
    return items.empty() ? nullptr : LinkModuleOf(items.front());
}

// Returned by value, so an action keeps the items that were selected when it was constructed,
// whatever is selected later.
std::vector<CSchematicItem> SelectionOf(const CSchematicModifier* modifier)
{
    return modifier ? modifier->GetSelection() : std::vector<CSchematicItem>{};
}

void ReLinkEach(const std::vector<CSchematicItem>& items)
{
    for (const CSchematicItem& item : items)
        item.ReLinkStreamInputs();
}

// Resolving the wireless of an item: a module's tree re-resolves, then the item's own
// wireless relink.
void ResolveEach(const std::vector<CSchematicItem>& items)
{
    for (const CSchematicItem& item : items)
    {
        item.ResolveWireless();
        item.UpdateWirelessLinks();
    }
}

// The own wireless relink of both ends of every link of the wireless items.
void RelinkEndsOfWirelessItems(const std::vector<CSchematicItem>& items)
{
    for (const CSchematicItem& item : items)
    {
        if (!item.GetWirelessType())
            continue;
        // The link pointers are gathered before any relinking, so the loop below does not walk the
        // connectors' own lists while UpdateWirelessLinks runs.
        std::vector<CLink*> links;
        for (const CInstInput* in : item.m_pInst->m_inputs)
            links.insert(links.end(), in->m_links.begin(), in->m_links.end());
        for (const CInstOutput* out : item.m_pInst->m_outputs)
            links.insert(links.end(), out->m_links.begin(), out->m_links.end());
        for (const CLink* link : links)
        {
            // Either end of a link may be null, so each is tested separately.
            if (link->m_pOutput)
                CSchematicItem(link->m_pOutput->m_pOwner).UpdateWirelessLinks();
            if (link->m_pInput)
                CSchematicItem(link->m_pInput->m_pOwner).UpdateWirelessLinks();
        }
    }
}
} // namespace

// Clearing the list after the deletion makes a second call do nothing instead of deleting the same
// components twice.
void HeldComponents::Free()
{
    for (const CSchematicItem& item : m_items)
        item.DeleteComponent();
    m_items.clear();
}

// ---- CActionDeleteSelected ----

CActionDeleteSelected::CActionDeleteSelected(CSchematicModifier* modifier)
    : CAction(modifier, false), m_items(SelectionOf(modifier))
{
}

void CActionDeleteSelected::DoEdit()
{
    if (!m_pModifier || m_items.empty())
        return;
    // Has to come before DetachItems, because the order to restore on undo is the one that still
    // includes the items.
    m_order.RecordBefore(ModuleOf(m_items));
    m_pModifier->DetachItems(m_items);
    m_order.RecordAfter();
    m_held.Hold(m_items);
}

void CActionDeleteSelected::UndoEdit()
{
    if (!m_pModifier || m_items.empty())
        return;
    m_held.Release();
    m_pModifier->ReattachItems(m_items);
    // Comes after ReattachItems, since the recorded order includes the items that just returned.
    m_order.RestoreBefore();
}

std::unique_ptr<CAction> CActionDeleteSelected::CloneForModule(const CSchematicItem& source,
                                                               const CSchematicItem& target) const
{
    // The constructor fills the copy with the current selection; the next line replaces that with
    // the mapped items.
    auto copy = std::make_unique<CActionDeleteSelected>(m_pModifier);
    copy->m_items = MapItems(m_items, source, target);
    return copy;
}

void CActionDeleteSelected::ReLinkStreams(bool, bool, bool afterUndo)
{
    // After a do or redo the items are out of the schematic, so only an undo has inputs to relink.
    if (afterUndo)
        ReLinkEach(m_items);
}

bool CActionDeleteSelected::UpdateWirelessNames(bool, bool, bool afterUndo)
{
    if (afterUndo)
        for (const CSchematicItem& item : m_items)
        {
            item.ResolveWireless();
            if (item.IsWirelessSender() || item.HasPanelWirelessSender())
                item.UpdateWirelessLinks();
        }
    // Runs after do and redo as well as undo, so the components at the other ends of the links are
    // updated when the items leave too.
    RelinkEndsOfWirelessItems(m_items);
    return true;
}

// ---- CActionDropItems ----

CActionDropItems::CActionDropItems(CSchematicModifier* modifier, float dx, float dy,
                                   std::vector<CSchematicItem> items)
    : CAction(modifier, false), m_dx(dx), m_dy(dy), m_items(std::move(items))
{
    // The items arrive already in the schematic and are taken out here, so the state before the
    // first do is the same as after an undo. The member is tested because the parameter has been
    // moved from.
    if (!m_pModifier || m_items.empty())
        return;
    m_pModifier->DetachItems(m_items);
    m_held.Hold(m_items);
}

void CActionDropItems::RedoEdit()
{
    if (!m_pModifier || m_items.empty())
        return;
    m_held.Release();
    m_pModifier->ReattachItems(m_items);
    m_order.RestoreAfter();
}

void CActionDropItems::DoEdit()
{
    if (!m_pModifier || m_items.empty())
        return;
    // Recorded while the items are still held, so the order before the drop does not include them.
    m_order.RecordBefore(ModuleOf(m_items));
    RedoEdit();
    // The offset is applied here and not in RedoEdit, because undo leaves the items at their moved
    // position. With m_dx 20, an item at x 100 goes to 120 and is still at 120 after undo and
    // redo, not 140.
    m_pModifier->MoveItems(m_items, m_dx, m_dy);
    m_order.RecordAfter();
}

void CActionDropItems::UndoEdit()
{
    if (!m_pModifier || m_items.empty())
        return;
    m_pModifier->DetachItems(m_items);
    // The order before was recorded without the items, so they are detached first.
    m_order.RestoreBefore();
    m_held.Hold(m_items);
}

// Clones the components themselves instead of mapping them. An item whose parent module has no
// counterpart, or whose clone is none, is left out, so the new action may hold fewer items. Its
// constructor then detaches the clones until its do.
std::unique_ptr<CAction> CActionDropItems::CloneForModule(const CSchematicItem& source,
                                                          const CSchematicItem& target) const
{
    std::vector<CSchematicItem> copies;
    for (const CSchematicItem& item : m_items)
    {
        const CSchematicItem into = item.GetParentModule().MapToModuleCopy(source, target);
        const CSchematicItem copy = into.IsNone() ? CSchematicItem() : item.CloneInto(into);
        if (!copy.IsNone())
            copies.push_back(copy);
    }
    return std::make_unique<CActionDropItems>(m_pModifier, m_dx, m_dy, std::move(copies));
}

bool CActionDropItems::AffectsStreams() const
{
    for (const CSchematicItem& item : m_items)
        if (item.HasRules())
            return true;
    return false;
}

void CActionDropItems::ReLinkStreams(bool afterDo, bool afterRedo, bool)
{
    if (afterDo || afterRedo)
        ReLinkEach(m_items);
}

bool CActionDropItems::UpdateWirelessNames(bool afterDo, bool afterRedo, bool)
{
    if (afterDo || afterRedo)
        ResolveEach(m_items);
    return true;
}

// ---- CActionMakeModule ----

CActionMakeModule::CActionMakeModule(CSchematicModifier* modifier)
    : CAction(modifier, false), m_items(SelectionOf(modifier))
{
}

void CActionMakeModule::DoEdit()
{
    if (!m_pModifier || m_items.empty())
        return;
    // m_made survives an undo, so a repeated do brings the same module back instead of making a
    // second one.
    if (!m_made.IsNone())
    {
        // Applied live and taken back: the module made then goes back.
        RedoEdit();
        return;
    }
    m_order.RecordBefore(ModuleOf(m_items));
    m_made = m_pModifier->MakeModule(m_items);
    // Without a module the items stay where they are, and undo and redo return early because
    // m_made is still none.
    if (m_made.IsNone())
        return;
    m_pModifier->DetachItems(m_items);
    m_heldItems.Hold(m_items);
    m_order.RecordAfter();
}

// Swaps the module for the items it was made from. Each side has its own holder, so exactly one of
// them is held at a time.
void CActionMakeModule::UndoEdit()
{
    if (!m_pModifier || m_made.IsNone())
        return;
    m_heldItems.Release();
    m_pModifier->ReattachItems(m_items);
    m_pModifier->DetachItems({m_made});
    m_heldModule.Hold({m_made});
    m_order.RestoreBefore();
}

void CActionMakeModule::RedoEdit()
{
    if (!m_pModifier || m_made.IsNone())
        return;
    m_heldModule.Release();
    m_pModifier->ReattachItems({m_made});
    m_pModifier->DetachItems(m_items);
    m_heldItems.Hold(m_items);
    m_order.RestoreAfter();
}

std::unique_ptr<CAction> CActionMakeModule::CloneForModule(const CSchematicItem& source,
                                                           const CSchematicItem& target) const
{
    // m_made is not carried over, so the copy makes its own module on its first do.
    auto copy = std::make_unique<CActionMakeModule>(m_pModifier);
    copy->m_items = MapItems(m_items, source, target);
    return copy;
}

// Relinks whichever side is now in the schematic: the original items after an undo, otherwise the
// module.
void CActionMakeModule::ReLinkStreams(bool afterDo, bool afterRedo, bool afterUndo)
{
    if (afterUndo)
        ReLinkEach(m_items);
    else if (afterDo || afterRedo)
        m_made.ReLinkStreamInputs();
}

bool CActionMakeModule::UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo)
{
    if (afterUndo)
        ResolveEach(m_items);
    else if (afterDo || afterRedo)
        ResolveEach({m_made});
    return true;
}

// ---- CActionOffsetSelected ----

CActionOffsetSelected::CActionOffsetSelected(CSchematicModifier* modifier, float dx, float dy)
    : CAction(modifier, false), m_items(SelectionOf(modifier)), m_dx(dx), m_dy(dy)
{
}

void CActionOffsetSelected::DoEdit()
{
    if (m_pModifier)
        m_pModifier->MoveItems(m_items, m_dx, m_dy);
}

// No old positions are stored, so undo relies on MoveItems applying the full offset both ways: +20
// and then -20 ends where it began.
void CActionOffsetSelected::UndoEdit()
{
    if (m_pModifier)
        m_pModifier->MoveItems(m_items, -m_dx, -m_dy);
}

std::unique_ptr<CAction> CActionOffsetSelected::CloneForModule(const CSchematicItem& source,
                                                               const CSchematicItem& target) const
{
    auto copy = std::make_unique<CActionOffsetSelected>(m_pModifier, m_dx, m_dy);
    copy->m_items = MapItems(m_items, source, target);
    return copy;
}

// ---- CActionResizeSelected ----

CActionResizeSelected::CActionResizeSelected(CSchematicModifier* modifier, GridSize oldSize,
                                             GridSize newSize)
    : CAction(modifier, false), m_items(SelectionOf(modifier)), m_old(oldSize), m_new(newSize)
{
}

// Resizes only the first item, even if more were selected; an empty selection does nothing.
void CActionResizeSelected::Apply(GridSize size) const
{
    if (m_pModifier && !m_items.empty())
        m_items.front().SetSize(size);
}

void CActionResizeSelected::DoEdit()
{
    Apply(m_new);
}

void CActionResizeSelected::UndoEdit()
{
    Apply(m_old);
}

std::unique_ptr<CAction> CActionResizeSelected::CloneForModule(const CSchematicItem& source,
                                                               const CSchematicItem& target) const
{
    auto copy = std::make_unique<CActionResizeSelected>(m_pModifier, m_old, m_new);
    // Apply uses the front item, so this depends on MapItems keeping the order.
    copy->m_items = MapItems(m_items, source, target);
    return copy;
}
