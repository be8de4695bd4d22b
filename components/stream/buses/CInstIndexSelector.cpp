#include "components/stream/buses/CInstIndexSelector.h"

#include "components/gui/CInstProperty.h"
#include "components/stream/buses/BusElements.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"
#include "schematic/CInstCustom.h"

#include <algorithm>

namespace
{
constexpr unsigned kNameId = 31754;
} // namespace

CInstIndexSelector::CInstIndexSelector(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInstOptionSelector(typeId, engine, parent, x, y)
{
    m_showLink = false;
    m_outlineColour = 0xFF80C080;
    m_selectedColour = 0xFF004000;
    m_textIndent = 0.5f;
    RebuildOptions();
    QueueForAfterLoad();
}

CInstIndexSelector::~CInstIndexSelector()
{
    delete m_panel;
    m_panel = nullptr;
}

CString CInstIndexSelector::GetName()
{
    return LoadResourceString(kNameId);
}
CString CInstIndexSelector::GetHelp()
{
    return LoadResourceString(kNameId);
}

void CInstIndexSelector::SetSelection(int pos, bool notify)
{
    CInstOptionSelector::SetSelection(pos, notify);
    const uint32_t stamp = NewStamp();
    if (notify)
        for (size_t k = 0; k < 2 && k < m_outputs.size(); ++k)
            m_outputs[k]->L2R_TriggerId(stamp);
    if (m_panelOpen && m_panel)
        m_panel->TriggerModule(stamp, 0);
}

// Clicking the selected row keeps it selected.
void CInstIndexSelector::ResetSelection(int) {}

int CInstIndexSelector::GetListHeight()
{
    return ListHeightFor(GetInputCount());
}

void CInstIndexSelector::RebuildOptions()
{
    const CString text = m_inputs.empty() ? CString() : m_inputs[0]->R2L_GetString(NewStamp());
    const bool sort = m_inputs.size() > 1 && m_inputs[1]->R2L_GetBoolean(NewStamp());
    // Every rebuild remembers its text and its sort switch, so an unchanged pass is no change.
    m_changed = !m_rebuilt || text != m_lastText || sort != m_lastSort;
    const int old = m_selectedIndex;
    if (m_changed)
    {
        m_options = bus_elements::SplitNames(text);
        if (sort)
            std::sort(m_options.begin(), m_options.end(),
                      [](const CString& a, const CString& b) { return a.Str() < b.Str(); });
        m_lastText = text;
        m_lastSort = sort;
        m_rebuilt = true;
    }
    if (m_options.empty())
        m_selectedIndex = -1;
    else if (m_selectedIndex >= static_cast<int>(m_options.size()))
        StoreSelection(0);
    else if (m_selectedIndex == -1)
        m_selectedIndex = 0;
    if (m_inputs.size() > 2 && m_inputs[2]->GetLinkCount() > 0)
    {
        const CString wanted = m_inputs[2]->R2L_GetString(NewStamp());
        const bool already =
            m_selectedIndex >= 0 && m_options[static_cast<size_t>(m_selectedIndex)] == wanted;
        if (!wanted.IsEmpty() && !already)
        {
            const size_t i = bus_elements::FindFirst(m_options, wanted);
            if (i < m_options.size())
                m_selectedIndex = static_cast<int32_t>(i);
        }
    }
    if (m_selectedIndex != old)
        m_changed = true;
}

void CInstIndexSelector::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    RebuildOptions();
    if (!m_changed)
        return;
    m_changed = false;
    if (CSynth* engine = GetSynth())
    {
        if ((inIndex == 1 || inIndex == 2) && engine->GetViewedModule() == m_pParent && m_pParent)
            engine->RedrawItem(this, false, nullptr, false, false);
        if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_outputStamp))
            for (size_t k = 0; k < 2 && k < m_outputs.size(); ++k)
                m_outputs[k]->L2R_TriggerId(stamp);
    }
    if (m_panelOpen && m_panel)
    {
        m_panel->TriggerModule(stamp, 3);
        m_panel->TriggerModule(stamp, 0);
    }
}

int CInstIndexSelector::R2L_GetInt(uint32_t, int outIndex)
{
    if (outIndex != 0)
        return 0;
    return m_selectedIndex == -1 ? 0 : m_selectedIndex;
}

CString CInstIndexSelector::R2L_GetString(uint32_t, int outIndex)
{
    if (outIndex == 1)
    {
        if (m_selectedIndex >= 0 && m_selectedIndex < static_cast<int>(m_options.size()))
            return m_options[static_cast<size_t>(m_selectedIndex)];
        return CString();
    }
    if (outIndex == 3 && m_panelOpen && !m_options.empty())
    {
        CString joined;
        for (size_t i = 0; i < m_options.size(); ++i)
            joined += (i ? CString(",") : CString()) + m_options[i];
        return joined;
    }
    return CString();
}

void CInstIndexSelector::ReLinkStreamInputs()
{
    RebuildOptions();
}

PropertiesPanel* CInstIndexSelector::CreatePanelRecord()
{
    if (!m_panel)
        m_panel = new PropertiesPanel(this);
    return m_panel;
}

void CInstIndexSelector::CreatePropertiesPanel()
{
    if (m_panel)
        m_panel->BindModuleFromResource(GetSynth(), kPanelResourceId);
}

void CInstIndexSelector::DestroyPropertiesPanel()
{
    if (m_panel)
        m_panel->DeleteModule();
}

void CInstIndexSelector::TriggerPropertiesPanel()
{
    if (!m_panelOpen || !m_panel || !GetSynth())
        return;
    m_panel->TriggerModule(NewStamp(), 3);
    m_panel->TriggerModule(NewStamp(), 0);
}

void CInstIndexSelector::ToggleProperties()
{
    if (!m_panelOpen)
    {
        if (!CreatePanelRecord()->GetModule())
            CreatePropertiesPanel();
        RegisterWithParentModule();
    }
    else
        UnregisterFromParentModule();
    m_panelOpen = !m_panelOpen;
    if (m_panelOpen)
    {
        m_panel->TriggerModule(NewStamp(), 3);
        m_panel->TriggerModule(NewStamp(), 0);
    }
    RefreshPropertiesSenders();
}

// The panel's module answers the chosen row on its output 0.
void CInstIndexSelector::OnPropertyChanged(uint32_t stamp, int, int)
{
    if (!m_panel)
        return;
    StoreSelection(m_panel->GetModuleInt(stamp));
    for (size_t k = 0; k < 2 && k < m_outputs.size(); ++k)
        m_outputs[k]->L2R_TriggerId(stamp);
    CSynth* engine = GetSynth();
    if (engine && m_pParent && engine->GetViewedModule() == m_pParent)
        RedrawOptionList();
}

void CInstIndexSelector::RefreshPropertiesSenders()
{
    ::RefreshPropertiesSenders(this, m_panel);
}

void CInstIndexSelector::Detach()
{
    CInstOptionSelector::Detach();
    UnregisterFromSynth();
    if (m_panel && m_panel->GetModule())
        UnregisterFromParentModule();
}

void CInstIndexSelector::Reattach()
{
    CInstOptionSelector::Reattach();
    RegisterWithSynth();
    if (m_panel && m_panel->GetModule())
        RegisterWithParentModule();
}

void CInstIndexSelector::UnregisterFromSynth()
{
    CInstOptionSelector::UnregisterFromSynth();
    if (GetSynth())
        RefreshPropertiesSenders();
}

void CInstIndexSelector::RegisterWithSynth()
{
    CInstOptionSelector::RegisterWithSynth();
    if (GetSynth())
        RefreshPropertiesSenders();
}

void CInstIndexSelector::SaveBinData(CArchive& ar)
{
    CInstOptionSelector::SaveBinData(ar);
    ar << static_cast<uint8_t>(m_panelOpen ? 1 : 0);
    ar << static_cast<uint8_t>(m_panel ? 1 : 0);
    if (m_panel)
        m_panel->Save(ar);
}

void CInstIndexSelector::LoadBinData(CArchive& ar, int16_t version)
{
    CInstOptionSelector::LoadBinData(ar, version);
    uint8_t open = 0;
    uint8_t record = 0;
    ar >> open >> record;
    m_panelOpen = open != 0;
    if (record != 0)
    {
        CreatePanelRecord()->Load(ar, version);
        RegisterWithParentModule();
    }
}

void CInstIndexSelector::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    CInstOptionSelector::DrawAt(g, pos, zoom);
    if (g && m_panelOpen)
        DrawPanelIcon(g, pos, zoom);
}

void CInstIndexSelector::DrawPanelIcon(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    DrawPropertiesBadgeBox(g, (pos.X + m_width - 2.8f) * zoom,
                           (pos.Y + static_cast<float>(GetListHeight()) - 1.25f) * zoom, zoom);
}
