// The properties-panel base and its record (see CInstProperty.h).
#include "components/gui/CInstProperty.h"

#include "components/gui/CInstAllProp.h"
#include "engine/CInstOutput.h"
#include "platform/mfc/CArchive.h"
#include "schematic/CInstCustom.h"

namespace
{
// Bytes one layout entry takes in the newest form, and the most entries a record may claim:
// a panel holds a handful of items, so a larger count is a corrupt record.
constexpr int32_t kMaxLayoutEntries = 4096;

[[noreturn]] void ThrowCorrupt()
{
    throw CArchiveException(CArchiveException::badIndex);
}
} // namespace

PropertiesPanel::~PropertiesPanel()
{
    DeleteModule();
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
}

void PropertiesPanel::Save(CArchive& ar) const
{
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
    if (m_pModule && m_pModule != module)
        UsePropertyBoundaries(m_pModule, nullptr);
    m_pModule = module;
    UsePropertyBoundaries(module, this);
}

void PropertiesPanel::DeleteModule()
{
    CInstCustom* module = m_pModule;
    m_pModule = nullptr;
    delete module;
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
        CreatePanelRecord()->Load(ar, version);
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
    if (!m_bShowProperties)
    {
        if (!CreatePanelRecord()->GetModule())
            CreatePropertiesPanel();
        m_bShowProperties = true;
        TriggerPropertiesPanel();
        RegisterWithParentModule();
        return;
    }
    m_bShowProperties = false;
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
}

void CInstProperty::RegisterWithSynth()
{
    CInst::RegisterWithSynth();
    if (m_pPropertiesPanel && m_pPropertiesPanel->GetModule())
        m_pPropertiesPanel->GetModule()->RegisterWithSynth();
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
