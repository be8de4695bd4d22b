// The module component: construction, the module record, registration with the engine,
// geometry, searches, module ids and the recursion warning. Connector forwarding and typing
// are in CInstCustomForwarding.cpp.
#include "schematic/CInstCustom.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "engine/EngineSettings.h"
#include "engine/GeometryGeneration.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/AutoPanelPair.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

#include <algorithm>

namespace
{
constexpr uint16_t kMaxGridPosition = 1020;

uint16_t FoldGridPosition(uint16_t v)
{
    while (v > kMaxGridPosition)
        v = static_cast<uint16_t>(v - kMaxGridPosition);
    return v;
}

enum GuiMode : uint8_t
{
    kGuiNone = 0,
    kGuiProperties = 1,
    kGuiPropertiesWithFrontPanel = 3,
    kGuiFrontPanel = 254,
};

// The progress counter of a record read or written; true when it was cancelled (else it
// advances by one step).
bool ProgressCancelled(CSynth* engine, bool pumpMessages)
{
    return engine && engine->StepProgress(pumpMessages);
}

// A pair flagged present: switched on (or made) and its record read. A user GUI of the same
// kind keeps it off, and its record is still read: the pair is then made switched off, to come
// back when that GUI goes.
template <class Pair>
void LoadAutoPanel(CInstCustom* module, CArchive& ar, int16_t version, void (CInstCustom::*add)(),
                   Pair*& pair)
{
    (module->*add)();
    const bool blocked = !pair;
    if (blocked)
        pair = new Pair(module);
    pair->Load(ar, version);
    if (blocked)
        pair->SwitchOff();
}

} // namespace

CInstCustom::CInstCustom(CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstCustom(kTypeId, engine, parent, x, y)
{
}

CInstCustom::CInstCustom(int, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(kTypeId, engine, parent, x, y), m_pSynth(engine),
      m_pContents(new CModuleContents(this)), m_zoom(GetAppSettings()->m_defaultZoom)
{
    RegisterWithParentModule();
}

CInstCustom::~CInstCustom()
{
    // Events aimed at the module or anything inside it go before any of it is deleted.
    CancelTimedEventsBeforeDeletion(m_pSynth);
    // ---- engine root: the engine keeps export settings per module ----
    if (m_pSynth)
    {
        m_pSynth->EraseExeExportSettings(this);
        m_pSynth->EraseVstExportSettings(this);
    }
    if (!IsEngineShuttingDown())
    {
        UnregisterFromSynth();
        UnregisterFromParentModule();
    }
    // The automatic panels go first, then the contents: their links end at the connectors of
    // the children, and the module's own connectors come from those children.
    delete m_frontPanelPair;
    m_frontPanelPair = nullptr;
    delete m_propertiesPair;
    m_propertiesPair = nullptr;
    delete m_pContents;
    m_pContents = nullptr;
}

// ---- the module record ----

void CInstCustom::LoadBin(CArchive& ar, int16_t version)
{
    CSynth* engine = GetSynth();
    if (ProgressCancelled(engine, true))
        return;
    ar >> m_zoom >> m_scrollX >> m_scrollY >> m_caption;
    uint16_t x;
    uint16_t y;
    if (version < 121)
    {
        x = ar.ReadValue<uint8_t>();
        y = ar.ReadValue<uint8_t>();
    }
    else
    {
        x = ar.ReadValue<uint16_t>();
        y = ar.ReadValue<uint16_t>();
    }
    m_x = FoldGridPosition(x);
    m_y = FoldGridPosition(y);
    GeometryGeneration::Note();
    m_pContents->LoadBin(ar, version);
    if (engine && engine->IsProgressCancelled())
        return;

    ar >> m_width >> m_height;
    const uint8_t flags = ar.ReadValue<uint8_t>();
    m_recursionWarning = (flags & 2) != 0;
    if (flags & 1)
        ar >> m_moduleId;
    const uint8_t guiMode = ar.ReadValue<uint8_t>();
    if (ar.ReadValue<uint8_t>() != 0)
    {
        LoadAutoPanel(this, ar, version, &CInstCustom::AddAutoModuleGui, m_frontPanelPair);
        // A pasted or inserted module's panel sorts behind the View receivers in place.
        if (engine && !engine->IsLoadingPlugin())
        {
            int16_t& order = m_frontPanelPair->m_receiver->m_order;
            order = static_cast<int16_t>(order + 10000);
        }
    }
    if (ar.ReadValue<uint8_t>() != 0)
        LoadAutoPanel(this, ar, version, &CInstCustom::AddAutoPanelGui, m_propertiesPair);
    ApplyGuiMode(guiMode);
    const uint8_t viewFlags = ar.ReadValue<uint8_t>();
    m_propertiesPinned = (viewFlags & 1) != 0;
    m_excludedFromExport = (viewFlags & 2) != 0;
    if (IsGuiPropertiesPanel())
        ar >> m_panelShiftX >> m_panelShiftY;

    UpdateInOuts();
    g_moduleLoadSync = true;
    SyncInputTypes();
    SyncOutputTypes();
    g_moduleLoadSync = false;
    // Any int32 may stand in the stream: widen before adding, wrap as the processor does.
    SetSize(static_cast<float>(static_cast<int32_t>(int64_t{GetGridWidth()} + 2)),
            static_cast<float>(GetGridHeight()));

    if (version >= 101 && ar.ReadValue<uint8_t>() != 0 && engine)
        QueueForAfterLoad();
}

void CInstCustom::SaveBin(CArchive& ar)
{
    if (ProgressCancelled(GetSynth(), false))
        return;
    ar << static_cast<int16_t>(kTypeId) << m_zoom << m_scrollX << m_scrollY << m_caption;
    if (engine_settings::GetSavePositionsAsBytes())
        ar << static_cast<uint8_t>(m_x) << static_cast<uint8_t>(m_y);
    else
        ar << static_cast<int16_t>(m_x) << static_cast<int16_t>(m_y);
    m_pContents->SaveBin(ar);
    ar << m_width << m_height;
    ar << static_cast<uint8_t>((m_moduleId != 0 ? 1 : 0) | (m_recursionWarning ? 2 : 0));
    if (m_moduleId != 0)
        ar << m_moduleId;
    ar << static_cast<uint8_t>(GetGuiMode());
    AutoPanelPair* const pairs[] = {m_frontPanelPair, m_propertiesPair};
    for (AutoPanelPair* pair : pairs)
    {
        const bool present = pair && pair->m_enabled;
        ar << static_cast<uint8_t>(present ? 1 : 0);
        if (present)
            pair->Save(ar);
    }
    ar << static_cast<uint8_t>((m_excludedFromExport ? 2 : 0) | (m_propertiesPinned ? 1 : 0));
    if (IsGuiPropertiesPanel())
        ar << m_panelShiftX << m_panelShiftY;
    ar << static_cast<uint8_t>((GetSynth() && HasPendingInput()) || IsGuiPropertiesPanel() ? 1 : 0);
}

// The GUI mode byte: which registered GUI forms the body. The GUI components registered
// themselves while the contents were read.
void CInstCustom::ApplyGuiMode(uint8_t mode)
{
    GeometryGeneration::Note();
    m_moduleGui = nullptr;
    switch (mode)
    {
    case kGuiNone:
        m_guiComponent = nullptr;
        break;
    case kGuiProperties:
    case kGuiPropertiesWithFrontPanel:
        m_guiComponent = FindPanelGui();
        if (mode == kGuiPropertiesWithFrontPanel)
            m_moduleGui = FindModuleGui();
        CreateOpenPropertiesPanels();
        break;
    default:
        m_guiComponent = FindModuleGui();
        m_moduleGui = m_guiComponent;
        break;
    }
}

uint8_t CInstCustom::GetGuiMode() const
{
    if (!m_guiComponent)
        return kGuiNone;
    if (IsGuiPropertiesPanel())
        return m_moduleGui ? kGuiPropertiesWithFrontPanel : kGuiProperties;
    return kGuiFrontPanel;
}

// ---- life ----

void CInstCustom::UnregisterFromSynth()
{
    if (m_pSynth && !IsExportedRunMode())
        for (CInst* c : std::vector<CInst*>(m_notifyList))
            c->UnregisterFromSynth();
    if (m_recursionWarning && m_pParent)
        m_pParent->ClearRecursionWarning();
}

void CInstCustom::RegisterWithSynth()
{
    if (m_pSynth && !IsExportedRunMode())
        for (CInst* c : std::vector<CInst*>(m_notifyList))
            c->RegisterWithSynth();
    if (m_recursionWarning && m_pParent)
        SetRecursionWarning(m_pParent);
}

void CInstCustom::Detach()
{
    UnregisterFromSynth();
    CInst::Detach();
    UnregisterFromParentModule();
}

void CInstCustom::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

bool CInstCustom::HasPendingInput() const
{
    return std::any_of(m_innerInputs.begin(), m_innerInputs.end(),
                       [](CInstAllIn* c) { return c && c->HasPendingStreamType(); });
}

// Inputs whose module-input component holds an unannounced stream form tell their sources.
void CInstCustom::AnnouncePendingInputs()
{
    if (m_pSynth)
        for (size_t i = 0; i < m_innerInputs.size(); ++i)
            if (m_innerInputs[i] && m_innerInputs[i]->HasPendingStreamType())
                L2R_UpdateStreamType(NewStamp(), static_cast<int>(i));
}

void CInstCustom::ReLinkStreamInputs()
{
    if (!m_pSynth || !m_pSynth->IsLoadingPlugin())
        for (CInst* c : m_pContents->m_components)
            c->ReLinkStreamInputs();
    AnnouncePendingInputs();
    if (IsGuiPropertiesPanel())
        TriggerOpenPropertiesPanels();
}

void CInstCustom::ReLinkStreamInputsGuarded()
{
    if (m_pSynth)
        m_pSynth->HoldRedraws();
    for (CInst* c : m_pContents->m_components)
        c->ReLinkStreamInputsGuarded();
    AnnouncePendingInputs();
    if (m_pSynth)
        m_pSynth->ReleaseRedraws();
}

// ---- geometry ----

Gdiplus::RectF CInstCustom::GetRect(float zoom)
{
    return Gdiplus::RectF((m_x - 2.0f) * zoom, m_y * zoom, (GetGridWidth() + 2.0f) * zoom,
                          static_cast<float>(GetGridHeight()) * zoom);
}

void CInstCustom::SetSize(float w, float h)
{
    // Without a GUI component the height is the plain box's, raised for the connectors.
    int width = static_cast<int32_t>(int64_t{TruncateToInt32(w)} - 2); // no overflow for any w
    int height = m_guiComponent ? TruncateToInt32(h) : 3;
    width = std::max(width, 2);
    height = std::max(height, 2 * std::max(GetInputCount(), GetOutputCount()) + 2);
    SetGridSize(width, height);
    if (m_guiComponent)
        m_guiComponent->Refresh();
    UpdateInOuts();
}

bool CInstCustom::IsHighLevel()
{
    for (CInst* c : m_pContents->m_components)
        if (c->GetTypeId() == 405)
            return false;
    return CInst::IsHighLevel();
}

// ---- searches and ids ----

void CInstCustom::CollectComponentsOfType(std::vector<CInst*>* out, int typeId)
{
    m_pContents->CollectComponentsOfType(out, typeId);
}

CInst* CInstCustom::FindComponentByType(int typeId)
{
    for (CInst* c : m_pContents->m_components)
    {
        if (static_cast<int16_t>(c->GetTypeId()) == static_cast<int16_t>(typeId))
            return c;
        if (c->IsModule())
            if (CInst* found = static_cast<CInstCustom*>(c)->FindComponentByType(typeId))
                return found;
    }
    return nullptr;
}

bool FindModuleWithId(int16_t id, CInst* root, CInstCustom* except)
{
    if (id < 1 || !root || !root->IsModule() || root == except)
        return false;
    auto* module = static_cast<CInstCustom*>(root);
    if (module->m_moduleId == id)
        return true;
    for (CInst* c : module->m_pContents->m_components)
        if (FindModuleWithId(id, c, except))
            return true;
    return false;
}

bool CInstCustom::HasDuplicateModuleId()
{
    return m_pSynth && m_moduleId > 0 &&
           FindModuleWithId(m_moduleId, m_pSynth->GetRootModule(), this);
}

// ---- the recursion warning ----

CString ModulePathText(CInstCustom* from, const CInstCustom* root, const char* empty)
{
    CString text;
    for (CInstCustom* m = from; m; m = m->GetParent())
    {
        text = (m->m_caption.IsEmpty() ? CString(empty) : m->m_caption) + "\\" + text;
        if (m == root)
            break;
    }
    return text;
}

void SetRecursionWarning(CInstCustom* module)
{
    for (; module && !module->m_recursionWarning; module = module->m_pParent)
    {
        module->m_recursionWarning = true;
        // The textured border shows at once where the editor shows the module.
        if (module->IsInViewedModule())
            module->GetSynth()->QueueRedraw(module, Gdiplus::RectF(), true);
    }
}

void CInstCustom::ClearRecursionWarning()
{
    if (!m_recursionWarning)
        return;
    if (m_pContents)
    {
        for (CLink* link : m_pContents->m_links)
            if (link->m_flags & (CLink::kFlagTriggerLimit | CLink::kFlagPullLimit))
                return;
        for (CInst* child : m_pContents->m_components)
            if (child && child->DrawsTexturedBorder())
                return;
    }
    m_recursionWarning = false;
    if (m_pParent)
        m_pParent->ClearRecursionWarning();
}
