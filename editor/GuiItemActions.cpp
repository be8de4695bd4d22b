/*
 * Undoable edits of panel layout. Each action takes its target and new value at construction and,
 * except for the offset, reads the old value from the target then, so it must be built before the
 * edit is made. DoEdit applies the new value and UndoEdit the old one. Edits that disturb follow
 * offsets save them first and put them back after the reverse edit. CloneForModule builds the same
 * action for the matching item in another copy of the module.
 */
#include "editor/GuiItemActions.h"

#include "editor/CSchematicModifier.h"
#include "engine/CInstOutput.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/GuiItemSelection.h"

namespace
{
// The selection rebuilt on the GUI at the same place inside the copy, without transforms.
GuiItemSelection MapSelection(const GuiItemSelection& item, const CSchematicItem& source,
                              const CSchematicItem& target)
{
    // The mapping works on schematic items, so the GUI is wrapped and cast back; the result is
    // null if the mapped item is no module GUI.
    const CSchematicItem mapped = CSchematicItem(item.gui).MapToModuleCopy(source, target);
    return GuiItemSelection{dynamic_cast<CInstModuleGui*>(mapped.m_pInst), {}};
}
} // namespace

// Clears first, so a redo replaces the saved offsets. Null GUIs are skipped. The GUIs are held as
// plain pointers and must still exist when PutBack runs.
void GuiFollowState::Take(const std::vector<GuiItemSelection>& items)
{
    m_saved.clear();
    for (const GuiItemSelection& item : items)
        if (item.gui)
            m_saved.emplace_back(item.gui, item.gui->m_followOffsets);
}

// An empty optional is restored as well, so a GUI that had no offsets has none again.
void GuiFollowState::PutBack() const
{
    for (const auto& [gui, offsets] : m_saved)
        gui->m_followOffsets = offsets;
}

// ---- CActionChangeGuiItemArea ----

CActionChangeGuiItemArea::CActionChangeGuiItemArea(CSchematicModifier* modifier,
                                                   const GuiItemSelection& item, const Area& area)
    : CAction(modifier, false), m_item(item), m_old(GetGuiItemArea(item)), m_new(area)
{
}

void CActionChangeGuiItemArea::DoEdit()
{
    if (!m_pModifier)
        return;
    m_follow.Take({m_item});
    ApplyGuiItemArea(m_item, m_new);
}

void CActionChangeGuiItemArea::UndoEdit()
{
    if (!m_pModifier)
        return;
    // The order matters: setting the area recomputes the follow offsets, so the saved ones have to
    // be written last.
    ApplyGuiItemArea(m_item, m_old);
    m_follow.PutBack();
}

// Just the new area is handed over. The constructor reads the old one from the mapped GUI, so
// undoing the copy returns that GUI to its own former area.
std::unique_ptr<CAction>
CActionChangeGuiItemArea::CloneForModule(const CSchematicItem& source,
                                         const CSchematicItem& target) const
{
    return std::make_unique<CActionChangeGuiItemArea>(m_pModifier,
                                                      MapSelection(m_item, source, target), m_new);
}

// ---- CActionOffsetGuiSelection ----

CActionOffsetGuiSelection::CActionOffsetGuiSelection(CSchematicModifier* modifier,
                                                     std::vector<GuiItemSelection> items, float dx,
                                                     float dy)
    : CAction(modifier, false), m_items(std::move(items)), m_dx(dx), m_dy(dy)
{
}

void CActionOffsetGuiSelection::DoEdit()
{
    if (!m_pModifier)
        return;
    // Kept for the undo, since the view may be zoomed in between. An offset of 30 at zoom 2 moves
    // the items by 15, and undoing at zoom 1 still moves them back by 15.
    m_zoom = m_pModifier->GetZoom();
    m_follow.Take(m_items);
    OffsetGuiItems(m_items, m_dx / m_zoom, m_dy / m_zoom);
}

void CActionOffsetGuiSelection::UndoEdit()
{
    if (!m_pModifier)
        return;
    OffsetGuiItems(m_items, -m_dx / m_zoom, -m_dy / m_zoom);
    m_follow.PutBack();
}

// Passes the offset on in view pixels; the copy divides by the zoom it reads in its own DoEdit.
std::unique_ptr<CAction>
CActionOffsetGuiSelection::CloneForModule(const CSchematicItem& source,
                                          const CSchematicItem& target) const
{
    std::vector<GuiItemSelection> mapped;
    mapped.reserve(m_items.size());
    for (const GuiItemSelection& item : m_items)
        mapped.push_back(MapSelection(item, source, target));
    return std::make_unique<CActionOffsetGuiSelection>(m_pModifier, std::move(mapped), m_dx, m_dy);
}

// ---- CActionReorderGuiItem ----

CActionReorderGuiItem::CActionReorderGuiItem(CSchematicModifier* modifier, const GuiItemRef& item,
                                             int index)
    : CAction(modifier, false), m_item(item), m_old(item.GetOrderIndex()), m_new(index)
{
}

// Shared by do and undo, which differ just in the index. Views are notified after the index is
// set.
void CActionReorderGuiItem::Apply(int index) const
{
    if (!m_pModifier || m_item.IsEmpty())
        return;
    m_item.SetOrderIndex(index);
    m_pModifier->NotifyViews(nullptr);
}

void CActionReorderGuiItem::DoEdit()
{
    Apply(m_new);
}

void CActionReorderGuiItem::UndoEdit()
{
    Apply(m_old);
}

std::unique_ptr<CAction> CActionReorderGuiItem::CloneForModule(const CSchematicItem& source,
                                                               const CSchematicItem& target) const
{
    GuiItemRef mapped;
    mapped.component = CSchematicItem(m_item.component).MapToModuleCopy(source, target).m_pInst;
    if (m_item.container)
    {
        const CSchematicItem owner(m_item.container->m_pOwner);
        const CSchematicItem mappedOwner = owner.MapToModuleCopy(source, target);
        // The container is found by its place among the owner's outputs. OutputAt counts inputs
        // first: with 3 inputs, the second output (k = 1) has index 4. The mapped owner's own
        // input count is used for its side.
        for (int k = 0; k < owner.GetOutputCount(); ++k)
        {
            const int combined = owner.GetInputCount() + k;
            if (owner.OutputAt(combined) == m_item.container)
                mapped.container = mappedOwner.OutputAt(mappedOwner.GetInputCount() + k);
        }
    }
    return std::make_unique<CActionReorderGuiItem>(m_pModifier, mapped, m_new);
}

// ---- CActionToggleGuiItemEdgeAlignement ----

CActionToggleGuiItemEdgeAlignement::CActionToggleGuiItemEdgeAlignement(CSchematicModifier* modifier,
                                                                       const GuiItemSelection& item,
                                                                       uint8_t edge, bool on)
    : CAction(modifier, false), m_item(item), m_edge(edge),
      m_old(GuiItemHasEdgeAlignment(item, edge)), m_new(on)
{
}

void CActionToggleGuiItemEdgeAlignement::DoEdit()
{
    if (!m_pModifier)
        return;
    m_follow.Take({m_item});
    SetGuiItemEdgeAlignment(m_item, m_edge, m_new);
}

void CActionToggleGuiItemEdgeAlignement::UndoEdit()
{
    if (!m_pModifier)
        return;
    // Restores the recorded state instead of inverting the new one, so switching on an edge that
    // was already on leaves it on after undo.
    SetGuiItemEdgeAlignment(m_item, m_edge, m_old);
    m_follow.PutBack();
}

// The constructor reads the mapped GUI's current alignment as its old state, which may differ from
// this action's.
std::unique_ptr<CAction>
CActionToggleGuiItemEdgeAlignement::CloneForModule(const CSchematicItem& source,
                                                   const CSchematicItem& target) const
{
    return std::make_unique<CActionToggleGuiItemEdgeAlignement>(
        m_pModifier, MapSelection(m_item, source, target), m_edge, m_new);
}
