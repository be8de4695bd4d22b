// The properties-panel base and its record (see CInstProperty.h).
#include "components/gui/CInstProperty.h"

#include "components/gui/CInstAllProp.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstOutput.h"
#include "gui/GuiValues.h"
#include "gui/SchematicDrawing.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CArchive.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CInstWirelessOut.h"

#include <bit>
#include <cmath>

namespace
{
// Bytes one layout entry takes in the newest form, and the most entries a record may claim:
// a panel holds a handful of items, so a larger count is a corrupt record.
constexpr int32_t kMaxLayoutEntries = 4096;

[[noreturn]] void ThrowCorrupt()
{
    throw CArchiveException(CArchiveException::badIndex);
}

// Where the layout words of one entry sit (PropertiesPanel::m_layout).
enum LayoutWord : size_t
{
    kViewX,
    kViewY,
    kModuleWidth,
    kModuleHeight,
    kViewWidth,
    kViewHeight,
};

float WordToFloat(int32_t word)
{
    return std::bit_cast<float>(word);
}
int32_t FloatToWord(float v)
{
    return std::bit_cast<int32_t>(v);
}
// Grid units toward zero; a size no int32 holds (or no number) counts as 0.
int32_t WholeUnits(float v)
{
    if (!(std::fabs(v) < 2147483520.0f))
        return 0;
    return static_cast<int32_t>(v);
}
// A saved view size that is no size (the oldest records hold none, so they read as 0).
bool IsSize(float v)
{
    return v > 0.0f && std::isfinite(v);
}

constexpr Gdiplus::ARGB kBadgeShadow = 0x80808080;
constexpr Gdiplus::ARGB kBadgeBody = 0xFF606060;
constexpr Gdiplus::ARGB kBadgeLetter = 0xFFE6E6E6;
} // namespace

PropertiesPanel::~PropertiesPanel()
{
    // The owner is going: nothing is kept, so the layout is not taken first.
    CInstCustom* module = m_pModule;
    m_pModule = nullptr;
    delete module;
}

int32_t PropertiesPanel::ReadLayoutCount(CArchive& ar, int16_t version) const
{
    if (version >= 61)
    {
        const int32_t n = ar.ReadValue<int32_t>();
        if (n < 0 || n > kMaxLayoutEntries)
            ThrowCorrupt();
        return n;
    }
    const bool single = m_pOwner && m_pOwner->GetTypeId() == kSingleEntryTypeId;
    return single ? 1 : 2;
}

void PropertiesPanel::Load(CArchive& ar, int16_t version)
{
    m_layout.clear();
    m_layoutOrder.clear();
    if (version < 54)
        return;
    const int32_t entries = ReadLayoutCount(ar, version);
    const int fields = version >= 55 ? 6 : 4;
    ar.RequireBytes(static_cast<uint64_t>(entries) * 4u * static_cast<uint64_t>(fields));
    m_layout.resize(static_cast<size_t>(entries));
    for (auto& entry : m_layout)
    {
        entry.fill(0);
        for (int i = 0; i < fields; ++i)
            ar >> entry[static_cast<size_t>(i)];
    }
    if (version < 58)
        return;
    const int32_t order = ReadLayoutCount(ar, version);
    ar.RequireBytes(static_cast<uint64_t>(order) * 2u);
    m_layoutOrder.resize(static_cast<size_t>(order));
    for (int16_t& v : m_layoutOrder)
        ar >> v;
    RestoreLayout();
}

void PropertiesPanel::Save(CArchive& ar)
{
    CaptureLayout();
    ar << static_cast<int32_t>(m_layout.size());
    for (const auto& entry : m_layout)
        for (int32_t v : entry)
            ar << v;
    ar << static_cast<int32_t>(m_layoutOrder.size());
    for (int16_t v : m_layoutOrder)
        ar << v;
}

void PropertiesPanel::SetModule(CInstCustom* module)
{
    if (m_pModule == module)
        return;
    if (m_pModule)
    {
        CaptureLayout();
        UsePropertyBoundaries(m_pModule, nullptr);
    }
    m_pModule = module;
    if (!module)
        return;
    UsePropertyBoundaries(module, this);
    if (!m_layout.empty() || !m_layoutOrder.empty())
        RestoreLayout();
    else
        CaptureLayout();
}

void PropertiesPanel::DeleteModule()
{
    CInstCustom* module = m_pModule;
    SetModule(nullptr);
    delete module;
}

void PropertiesPanel::CollectParts(GuiItemList* items, std::vector<CInstWirelessIn*>* receivers)
{
    // A sender of nobody's, searching the panel module as if the module sat below it.
    CInstWirelessOut probe(CInstWirelessOut::kTypeId, nullptr, nullptr, 0, 0);
    probe.SetInputType(0, kConnectorTypeView);
    probe.m_caption = "Properties";
    CollectWirelessReceivers(m_pModule, &probe);
    probe.L2R_GetGuiItems(m_pOwner ? m_pOwner->NewStamp() : probe.NewStamp(), items, 0);
    probe.AppendReceivers(*receivers);
    // The receivers never learnt of the probe: it leaves without telling them.
    probe.m_receivers.clear();
}

void PropertiesPanel::CaptureLayout()
{
    if (!m_pModule)
        return;
    GuiItemList items;
    std::vector<CInstWirelessIn*> receivers;
    CollectParts(&items, &receivers);
    m_layout.clear();
    m_layoutOrder.clear();
    m_layout.reserve(items.size());
    for (const GuiItemSelection& item : items)
    {
        std::array<int32_t, 6> entry{};
        if (const CInstModuleGui* gui = item.gui)
            entry = {FloatToWord(gui->m_panelX),     FloatToWord(gui->m_panelY),
                     WholeUnits(gui->m_moduleWidth), WholeUnits(gui->m_moduleHeight),
                     FloatToWord(gui->m_panelWidth), FloatToWord(gui->m_panelHeight)};
        m_layout.push_back(entry);
    }
    m_layoutOrder.reserve(receivers.size());
    for (const CInstWirelessIn* receiver : receivers)
        m_layoutOrder.push_back(receiver->m_order);
}

void PropertiesPanel::RestoreLayout()
{
    if (!m_pModule)
        return;
    GuiItemList items;
    std::vector<CInstWirelessIn*> receivers;
    CollectParts(&items, &receivers);
    for (size_t i = 0; i < m_layout.size() && i < items.size(); ++i)
    {
        CInstModuleGui* gui = items[i].gui;
        if (!gui)
            continue;
        const std::array<int32_t, 6>& e = m_layout[i];
        gui->m_panelX = WordToFloat(e[kViewX]);
        gui->m_panelY = WordToFloat(e[kViewY]);
        gui->m_moduleWidth = static_cast<float>(e[kModuleWidth]);
        gui->m_moduleHeight = static_cast<float>(e[kModuleHeight]);
        // Records of the oldest form carry no view size: the part keeps its own.
        const float w = WordToFloat(e[kViewWidth]);
        const float h = WordToFloat(e[kViewHeight]);
        gui->SetViewRect(true, Gdiplus::RectF(gui->m_panelX, gui->m_panelY,
                                              IsSize(w) ? w : gui->m_panelWidth,
                                              IsSize(h) ? h : gui->m_panelHeight));
        if (CInstCustom* module = gui->GetParent())
            module->RefreshModuleGui();
    }
    for (size_t j = 0; j < m_layoutOrder.size() && j < receivers.size(); ++j)
        receivers[j]->m_order = m_layoutOrder[j];
}

void PropertiesPanel::TriggerModule(uint32_t stamp, int inIndex)
{
    if (m_pModule)
        m_pModule->L2R_TriggerId(stamp, inIndex);
}

float PropertiesPanel::GetModuleFloat(uint32_t stamp)
{
    return m_pModule ? m_pModule->R2L_GetFloat(stamp, 0) : 0.0f;
}
int PropertiesPanel::GetModuleInt(uint32_t stamp)
{
    return m_pModule ? m_pModule->R2L_GetInt(stamp, 0) : 0;
}
bool PropertiesPanel::GetModuleBoolean(uint32_t stamp)
{
    return m_pModule ? m_pModule->R2L_GetBoolean(stamp, 0) : false;
}
CString PropertiesPanel::GetModuleString(uint32_t stamp)
{
    return m_pModule ? m_pModule->R2L_GetString(stamp, 0) : CString();
}

CInstOutput* PropertiesPanel::BoundOutput() const
{
    if (!m_pOwner || m_outIndex < 0 || m_outIndex >= m_pOwner->GetOutputCount())
        return nullptr;
    return m_pOwner->GetOutput(m_outIndex);
}

bool PropertiesPanel::ReadBoolean(uint32_t stamp)
{
    CInstOutput* out = BoundOutput();
    return out ? out->R2L_GetBoolean(stamp) : false;
}
float PropertiesPanel::ReadFloat(uint32_t stamp)
{
    CInstOutput* out = BoundOutput();
    return out ? out->R2L_GetFloat(stamp) : 0.0f;
}
int PropertiesPanel::ReadInt(uint32_t stamp)
{
    CInstOutput* out = BoundOutput();
    return out ? out->R2L_GetInt(stamp) : 0;
}
CString PropertiesPanel::ReadString(uint32_t stamp)
{
    CInstOutput* out = BoundOutput();
    return out ? out->R2L_GetString(stamp) : CString();
}
ColourValue* PropertiesPanel::ReadColour(uint32_t stamp)
{
    return BoundOutput() ? m_pOwner->R2L_GetColor(stamp, m_outIndex) : nullptr;
}
CString PropertiesPanel::ReadCaption() const
{
    return m_pOwner ? m_pOwner->m_caption : CString();
}
CString PropertiesPanel::ReadOwnerString(uint32_t stamp, int outIndex)
{
    return m_pOwner ? m_pOwner->R2L_GetString(stamp, outIndex) : CString();
}
void PropertiesPanel::OnPanelTrigger(uint32_t stamp)
{
    if (m_pOwner)
        m_pOwner->OnPropertyChanged(stamp, m_flag, 0);
}

CInstProperty::~CInstProperty()
{
    delete m_pPropertiesPanel;
    m_pPropertiesPanel = nullptr;
}

void CInstProperty::LoadBinData(CArchive& ar, int16_t version)
{
    ar >> m_bShowProperties;
    bool hasRecord = false;
    ar >> hasRecord;
    if (hasRecord)
    {
        CreatePanelRecord()->Load(ar, version);
        RegisterWithParentModule();
    }
}

void CInstProperty::SaveBinData(CArchive& ar)
{
    ar << m_bShowProperties;
    ar << (m_pPropertiesPanel != nullptr);
    if (m_pPropertiesPanel)
        m_pPropertiesPanel->Save(ar);
}

PropertiesPanel* CInstProperty::CreatePanelRecord()
{
    if (!m_pPropertiesPanel)
        m_pPropertiesPanel = new PropertiesPanel(this);
    return m_pPropertiesPanel;
}

void CInstProperty::ToggleProperties()
{
    if (m_bShowProperties)
        UnregisterFromParentModule();
    else
    {
        if (!CreatePanelRecord()->GetModule())
            CreatePropertiesPanel();
        // The panel shows the current value from the start.
        m_pPropertiesPanel->TriggerModule(NewStamp(), 0);
        RegisterWithParentModule();
    }
    m_bShowProperties = !m_bShowProperties;
    RefreshPropertiesSenders();
}

void CInstProperty::RefreshPropertiesSenders()
{
    ::RefreshPropertiesSenders(this, m_pPropertiesPanel);
}

void RefreshPropertiesSenders(CInst* owner, PropertiesPanel* panel)
{
    if (!owner || !panel || !panel->GetModule() || !owner->GetParent())
        return;
    std::vector<CInstWirelessOut*> senders;
    CollectMatchingWirelessSenders(owner->GetParent(), nullptr, &senders, kConnectorTypeView,
                                   CString("Properties"));
    for (CInstWirelessOut* sender : senders)
        sender->ResolveReceivers();
}

void CInstProperty::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    CInst::DrawAt(g, pos, zoom);
    if (g && m_bShowProperties)
        DrawPropertiesBadge(g, pos, zoom);
}

void CInstProperty::DrawPropertiesBadge(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    DrawPropertiesBadgeBox(g, (pos.X + 2.2f) * zoom, (pos.Y + 3.75f) * zoom, zoom);
}

void DrawPropertiesBadgeBox(Gdiplus::Graphics* g, float left, float top, float zoom)
{
    if (!g)
        return;
    const float w = 2.8f * zoom;
    const float h = 2.5f * zoom;
    if (IsShadowOptionOn())
    {
        Gdiplus::SolidBrush shadow{Gdiplus::Color(kBadgeShadow)};
        g->FillEllipse(&shadow, left + 0.4f * zoom, top + 0.4f * zoom, w, h);
    }
    Gdiplus::SolidBrush body{Gdiplus::Color(kBadgeBody)};
    g->FillEllipse(&body, left, top, w, h);
    g->FillRectangle(&body, left, top + 0.25f * h, w, 0.25f * h);
    const float px = left + 0.45f * w;
    const float py = top + 0.55f * h;
    Gdiplus::GraphicsPath letter;
    letter.AddLine(px, py + 0.3f * h, px, py);
    letter.AddLine(px, py, px + 0.1125f * w, py);
    letter.AddArc(px + 0.075f * w, py, 0.075f * w, 0.15f * h, -90, 180);
    letter.AddLine(px + 0.1125f * w, py + 0.15f * h, px, py + 0.15f * h);
    Gdiplus::Pen pen(Gdiplus::Color(kBadgeLetter), 0.18f * zoom);
    g->DrawPath(&pen, &letter);
}

void CInstProperty::SetData(CStateData* state)
{
    if (state && m_bShowProperties && m_pPropertiesPanel)
        m_pPropertiesPanel->TriggerModule(NewStamp(), 0);
}

void CInstProperty::TriggerPropertiesPanel()
{
    if (m_pPropertiesPanel && m_pPropertiesPanel->GetModule())
        m_pPropertiesPanel->TriggerModule(NewStamp(), 0);
}

void CInstProperty::TriggerShownPanel(uint32_t stamp)
{
    if (m_bShowProperties && m_pPropertiesPanel)
        m_pPropertiesPanel->TriggerModule(stamp, 0);
}

void CInstProperty::DestroyPropertiesPanel()
{
    if (m_pPropertiesPanel)
        m_pPropertiesPanel->DeleteModule();
}

void CInstProperty::FillPanelFromResource(int resourceId)
{
    if (m_pPropertiesPanel)
        m_pPropertiesPanel->BindModuleFromResource(GetSynth(), resourceId);
}

void PropertiesPanel::BindModuleFromResource(CSynth* engine, int resourceId)
{
    if (m_pModule)
        return;
    auto* module = new CInstCustom(1, engine, nullptr, 0, 0);
    try
    {
        module->LoadFromResource(resourceId);
    }
    catch (const CArchiveException&)
    {
        // A missing or short resource leaves an empty panel, never a half-bound one.
    }
    SetModule(module);
}

// The panel module lives beside the schematic, not in it: it leaves and rejoins the engine
// with its owner.
void CInstProperty::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    if (m_pPropertiesPanel && m_pPropertiesPanel->GetModule())
        m_pPropertiesPanel->GetModule()->UnregisterFromSynth();
    if (GetSynth())
        RefreshPropertiesSenders();
}

void CInstProperty::RegisterWithSynth()
{
    CInst::RegisterWithSynth();
    if (m_pPropertiesPanel && m_pPropertiesPanel->GetModule())
        m_pPropertiesPanel->GetModule()->RegisterWithSynth();
    if (GetSynth())
        RefreshPropertiesSenders();
}

void CInstProperty::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstProperty::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}
