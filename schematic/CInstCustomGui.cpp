// The module's side of its GUI components: registration as they come and go, which of them
// forms the module's body (m_guiComponent) and which front panel the body returns to
// (m_moduleGui), the module size rule while a GUI is the body, the body switches, the passes
// over open properties panels and the queries the editor asks of the body GUI.
//
// Body switches are animated where an editor window shows the module
// (CInstCustomAnimation.cpp).
#include "schematic/CInstCustom.h"

#include "engine/CEngineState.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/GeometryGeneration.h"
#include "schematic/AutoPanelPair.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CModuleContents.h"

#include <algorithm>

namespace
{
bool IsFrontPanelKind(CInstModuleGui* gui)
{
    return !gui->IsPropertiesPanel();
}
bool IsPropertiesKind(CInstModuleGui* gui)
{
    return gui->IsPropertiesPanel();
}

template <class Pred> CInstModuleGui* FindFirst(const std::vector<CInstModuleGui*>& list, Pred pred)
{
    auto found = std::find_if(list.begin(), list.end(), pred);
    return found == list.end() ? nullptr : *found;
}
} // namespace

// ---- size rule ----

int CInstCustom::GetGridWidth() const
{
    return m_guiComponent ? TruncateToInt32(m_guiComponent->m_moduleWidth)
                          : m_width; // NaN or huge: INT32_MIN, no UB
}

int CInstCustom::GetGridHeight() const
{
    return m_guiComponent ? TruncateToInt32(m_guiComponent->m_moduleHeight) : m_height;
}

void CInstCustom::SetGridSize(int width, int height)
{
    GeometryGeneration::Note();
    if (m_guiComponent)
    {
        m_guiComponent->m_moduleWidth = static_cast<float>(width);
        m_guiComponent->m_moduleHeight = static_cast<float>(height);
        return;
    }
    m_width = width;
    m_height = height;
}

// ---- registration ----

void CInstCustom::AddModuleGui(CInstModuleGui* gui)
{
    GeometryGeneration::Note();
    if (!gui)
    {
        m_guiComponent = nullptr;
        m_moduleGui = nullptr;
        UpdateInOuts();
        return;
    }
    // A user GUI of a kind switches that kind's automatic panel off until it goes.
    if (gui != GetAutoModuleGui() && !gui->IsPropertiesPanel() && IsFrontPanelPairEnabled())
        m_frontPanelPair->SwitchOff();
    if (gui != GetAutoPanelGui() && gui->IsPropertiesPanel() && IsPropertiesPairEnabled())
        m_propertiesPair->SwitchOff();
    m_guiList.push_back(gui);
    // A properties panel does not replace a body the module already has.
    if (!(gui->IsPropertiesPanel() && m_guiComponent))
    {
        m_guiComponent = gui;
        if (!gui->IsPropertiesPanel())
            m_moduleGui = gui;
    }
    RefreshModuleGui();
}

void CInstCustom::RemoveModuleGui(CInstModuleGui* gui)
{
    // A GUI that is not registered (detached before it is deleted) leaves the body alone.
    auto found = std::find(m_guiList.begin(), m_guiList.end(), gui);
    if (!gui || found == m_guiList.end())
        return;
    GeometryGeneration::Note();
    if (m_frontPanelPair && gui != GetAutoModuleGui() && !gui->IsPropertiesPanel() &&
        m_frontPanelPair->m_restore)
        m_frontPanelPair->SetEnabled(true);
    if (m_propertiesPair && gui != GetAutoPanelGui() && gui->IsPropertiesPanel() &&
        m_propertiesPair->m_restore)
        m_propertiesPair->SetEnabled(true);
    if (gui == m_guiComponent)
        m_guiComponent = nullptr;
    // Switching a pair back on appends its GUI: `found` may no longer be valid.
    std::erase(m_guiList, gui);
    if (gui == m_moduleGui)
        m_moduleGui = nullptr;
    else
        m_guiComponent = m_moduleGui;
}

CInstModuleGui* CInstCustom::FindModuleGui() const
{
    return FindFirst(m_guiList, IsFrontPanelKind);
}
CInstModuleGui* CInstCustom::FindPanelGui() const
{
    return FindFirst(m_guiList, IsPropertiesKind);
}

int CInstCustom::CountFrontPanelGuis() const
{
    return static_cast<int>(std::count_if(m_guiList.begin(), m_guiList.end(), IsFrontPanelKind));
}

bool CInstCustom::IsGuiPropertiesPanel() const
{
    return m_guiComponent && m_guiComponent->IsPropertiesPanel();
}

// ---- the body GUI ----

void CInstCustom::RefreshModuleGui()
{
    if (m_guiComponent)
        m_guiComponent->Refresh();
    UpdateInOuts();
}

Gdiplus::RectF CInstCustom::GetGuiRect() const
{
    return m_guiComponent ? m_guiComponent->GetBodyRect() : Gdiplus::RectF();
}

void CInstCustom::SetGuiBodyRect(Gdiplus::RectF rect)
{
    if (m_guiComponent)
        m_guiComponent->SetBodyRect(rect, true);
}

bool CInstCustom::GuiShowsBackground()
{
    return !m_guiComponent || m_guiComponent->ShowsBackground();
}

bool CInstCustom::HasGuiEdge(int bits) const
{
    return m_guiComponent && m_guiComponent->m_attachedEdges.Has(static_cast<uint8_t>(bits));
}

bool CInstCustom::IsModuleGuiShown() const
{
    CInstModuleGui* gui = FindModuleGui();
    return gui && gui->m_shown;
}

void CInstCustom::SetModuleGuiShown(bool shown)
{
    if (CInstModuleGui* gui = FindModuleGui())
        gui->m_shown = shown;
}

namespace
{
CInstModuleGui* ChooseGui(CInstCustom* module, bool fromFrontPanel, bool fromPanel)
{
    if (fromFrontPanel)
        return module->FindModuleGui();
    return fromPanel ? module->FindPanelGui() : module->m_guiComponent;
}
} // namespace

bool CInstCustom::GetGuiItems(GuiItemList* out, bool fromFrontPanel, bool fromPanel)
{
    CInstModuleGui* gui = ChooseGui(this, fromFrontPanel, fromPanel);
    return gui && gui->CollectGuiItems(out);
}

bool CInstCustom::GetGuiWirelessOuts(CInstList* out, CInstWirelessOut** sender, bool fromFrontPanel,
                                     bool fromPanel)
{
    CInstModuleGui* gui = ChooseGui(this, fromFrontPanel, fromPanel);
    return gui && gui->CollectWirelessReceivers(out, sender);
}

void CInstCustom::OnSchematicMouse(CMouseEventInfo& event)
{
    if (m_guiComponent)
        m_guiComponent->OnSchematicMouse(event);
}

bool CInstCustom::ContainsPoint(float x, float y)
{
    return m_guiComponent && m_guiComponent->ContainsPoint(x, y);
}

// A module's hit record is its panel's position answer (a cursor kind and a tip) for the point,
// taken relative to the panel's corner; none outside the panel.
HitRecord* CInstCustom::HitTest(Gdiplus::PointF point)
{
    if (!m_guiComponent)
        return nullptr;
    const Gdiplus::RectF body = m_guiComponent->GetBodyRect();
    if (point.X < body.X || point.Y < body.Y || point.X >= body.X + body.Width ||
        point.Y >= body.Y + body.Height)
        return nullptr;
    Gdiplus::PointF inside(point.X - body.X, point.Y - body.Y);
    return ToHitRecord(m_guiComponent->GetMousePositionInfo(&inside));
}

// ---- switching the body ----

void CInstCustom::SwitchBody(CInstModuleGui* target, bool followsPanel)
{
    if (IsGuiPropertiesPanel())
    {
        DestroyOpenPropertiesPanels();
        ResolvePropertiesWireless();
    }
    AnimateBodySwitch(target, followsPanel);
    RefreshModuleGui();
}

void CInstCustom::ToggleModuleGuiView()
{
    // Properties body or none: to the front panel; front-panel body: to none.
    CInstModuleGui* target =
        (m_guiComponent && !IsGuiPropertiesPanel()) ? nullptr : FindModuleGui();
    m_moduleGui = target;
    SwitchBody(target, false);
}

void CInstCustom::TogglePropertiesView()
{
    m_propertiesPinned = false;
    CInstModuleGui* target = IsGuiPropertiesPanel() ? m_moduleGui : FindPanelGui();
    if (target && target->IsPropertiesPanel())
    {
        CreateOpenPropertiesPanels();
        ResolvePropertiesWireless();
        TriggerOpenPropertiesPanels();
    }
    SwitchBody(target, true);
}

// ---- passes over open properties panels ----

void CInstCustom::CreateOpenPropertiesPanels()
{
    CEngineState* state = m_pSynth ? m_pSynth->GetEngineState() : nullptr;
    const bool wasBuilding = state && state->m_panelBuilding;
    if (state)
        state->m_panelBuilding = true;
    for (CInst* c : std::vector<CInst*>(m_pContents->m_components))
        if (c->IsPropertiesOpen())
            c->CreatePropertiesPanel();
        else if (c->IsModule())
            static_cast<CInstCustom*>(c)->CreateOpenPropertiesPanels();
    if (state)
        state->m_panelBuilding = wasBuilding;
}

void CInstCustom::DestroyOpenPropertiesPanels()
{
    for (CInst* c : std::vector<CInst*>(m_pContents->m_components))
        if (c->IsPropertiesOpen())
            c->DestroyPropertiesPanel();
        else if (c->IsModule() && !static_cast<CInstCustom*>(c)->HasPropertiesGui())
            static_cast<CInstCustom*>(c)->DestroyOpenPropertiesPanels();
}

void CInstCustom::TriggerOpenPropertiesPanels()
{
    for (CInst* c : std::vector<CInst*>(m_pContents->m_components))
        if (c->IsPropertiesOpen())
            c->TriggerPropertiesPanel();
        else if (c->IsModule())
            static_cast<CInstCustom*>(c)->TriggerOpenPropertiesPanels();
}
