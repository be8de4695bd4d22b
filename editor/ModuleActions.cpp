/*
 * Carries out edits on modules through CSchematicItem handles and keeps just the values needed to
 * take them back. The sync and resize actions write a stored new value in DoEdit and the stored
 * old one in UndoEdit. The panel toggles have no such pair: both directions run the same Toggle,
 * so Undo is right only from the state that Do left. The properties toggle inherits this from the
 * front-panel toggle and puts in its own Toggle. A clone maps its item into the module copy and
 * otherwise repeats the action.
 */
#include "editor/ModuleActions.h"

#include "editor/CSchematicModifier.h"
#include "schematic/CInstCustom.h"

// ---- CActionChangeSync ----

CActionChangeSync::CActionChangeSync(CSchematicModifier* modifier,
                                     std::vector<CSchematicItem> items, int16_t id,
                                     bool keepPainter)
    : CAction(modifier, false), m_items(std::move(items)), m_id(id),
      m_bKeepPainter(keepPainter ? 1 : 0)
{
    // Reads m_items, as the parameter has been moved from. An id is stored even for items without
    // rules, so that m_oldIds[i] belongs to m_items[i].
    for (const CSchematicItem& item : m_items)
        m_oldIds.push_back(item.GetModuleId());
}

void CActionChangeSync::DoEdit()
{
    // The new id goes to the items with rules and the others are passed over, here and in UndoEdit
    // alike. With old ids 3 and 0 and a new id of 5, both items become 5, and Undo gives back 3
    // and 0.
    for (const CSchematicItem& item : m_items)
        if (item.HasRules())
            item.SetModuleId(m_id);
}

void CActionChangeSync::UndoEdit()
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].HasRules())
            m_items[i].SetModuleId(m_oldIds[i]);
}

// ---- CActionResizeGuiClientArea ----

CActionResizeGuiClientArea::CActionResizeGuiClientArea(CSchematicModifier* modifier,
                                                       const CSchematicItem& module,
                                                       const Gdiplus::RectF& oldRect,
                                                       const Gdiplus::RectF& newRect)
    : CAction(modifier, false), m_module(module), m_old(oldRect), m_new(newRect),
      m_zoom(modifier ? modifier->GetZoom() : 1.0f)
{
}

void CActionResizeGuiClientArea::DoEdit()
{
    // The rectangle is passed together with the zoom it was measured at, so a change of the view's
    // zoom between Do and Undo does not alter the result.
    if (m_pModifier)
        m_module.SetPanelRect(m_new, m_zoom);
}

void CActionResizeGuiClientArea::UndoEdit()
{
    if (m_pModifier)
        m_module.SetPanelRect(m_old, m_zoom);
}

std::unique_ptr<CAction>
CActionResizeGuiClientArea::CloneForModule(const CSchematicItem& source,
                                           const CSchematicItem& target) const
{
    auto copy = std::make_unique<CActionResizeGuiClientArea>(
        m_pModifier, m_module.MapToModuleCopy(source, target), m_old, m_new);
    // The constructor has just read the modifier's present zoom, but the copied rectangles belong
    // to the zoom of this action. If it was built at zoom 10 and cloned at 20, leaving out this
    // line would pair the rectangles with the wrong scale.
    copy->m_zoom = m_zoom;
    return copy;
}

// ---- CActionToggleAutoMGUI, CActionToggleAutoPGUI ----

CActionToggleAutoMGUI::CActionToggleAutoMGUI(CSchematicModifier* modifier,
                                             const CSchematicItem& module)
    : CAction(modifier, false), m_module(module)
{
}

// The step that a derived toggle replaces; DoEdit and UndoEdit reach the right panel through this
// virtual call.
void CActionToggleAutoMGUI::Toggle() const
{
    m_module.ToggleAutoFrontPanel();
}

void CActionToggleAutoMGUI::DoEdit()
{
    CInstCustom* module = m_module.AsModule();
    if (!m_pModifier || !module)
        return;
    // Has to be read before Toggle, which can give the module a body; UndoEdit relies on the
    // earlier state.
    m_bodyShownBefore = module->m_guiComponent != nullptr;
    Toggle();
}

void CActionToggleAutoMGUI::UndoEdit()
{
    CInstCustom* module = m_module.AsModule();
    if (!m_pModifier || !module)
        return;
    Toggle();
    // A body that was there before the edit stays. Otherwise both pointers are cleared together,
    // so that neither is left naming a GUI the module did not show.
    if (!m_bodyShownBefore && module->m_guiComponent)
    {
        // no GUI forms the body, as when the module was read without one
        module->m_guiComponent = nullptr;
        module->m_moduleGui = nullptr;
    }
}

std::unique_ptr<CAction> CActionToggleAutoMGUI::CloneForModule(const CSchematicItem& source,
                                                               const CSchematicItem& target) const
{
    return std::make_unique<CActionToggleAutoMGUI>(m_pModifier,
                                                   m_module.MapToModuleCopy(source, target));
}

// The three flags are ignored because Do, Undo and Redo each switch the panel, which calls for the
// same work. Names are resolved before the links are updated.
bool CActionToggleAutoMGUI::UpdateWirelessNames(bool, bool, bool)
{
    m_module.ResolveWireless();
    m_module.UpdateWirelessLinks();
    return true;
}

void CActionToggleAutoPGUI::Toggle() const
{
    m_module.ToggleAutoPropertiesPanel();
}

bool CActionToggleAutoPGUI::UpdateWirelessNames(bool, bool, bool)
{
    m_module.ResolveWireless();
    return true;
}

void CActionToggleAutoPGUI::DoEdit()
{
    // The senders of the panel going away let go of their receivers first; the panels open
    // in the tree are made again against the switched panel.
    m_module.DisconnectPropertiesWireless();
    // The base version checks modifier and module, notes the body and calls the Toggle overridden
    // here, so it is the properties panel that switches.
    CActionToggleAutoMGUI::DoEdit();
    m_module.RebuildPropertiesPanels();
}

std::unique_ptr<CAction> CActionToggleAutoPGUI::CloneForModule(const CSchematicItem& source,
                                                               const CSchematicItem& target) const
{
    // Needs its own override: the inherited one would build a front-panel toggle for the copy.
    return std::make_unique<CActionToggleAutoPGUI>(m_pModifier,
                                                   m_module.MapToModuleCopy(source, target));
}
