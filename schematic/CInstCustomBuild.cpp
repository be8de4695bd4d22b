// The module component's building operations and searches: filling a module from a built-in
// MODULE resource, adding components and links, the help-component and collection searches,
// the editor's link-navigation end, module-id counting and the connector-shape tests. The
// module record itself and the recursion warning are in CInstCustom.cpp.
#include "schematic/CInstCustom.h"

#include "engine/CEngineState.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "resources/ModuleResources.h"
#include "schematic/CInstMHelp.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

#include <algorithm>
#include <cfloat>

namespace
{
constexpr int kHelpComponentType = 170;

bool IsMonoOrStream(int type)
{
    return type == kConnectorTypeMono || type == kConnectorTypeStream;
}
bool IsStreamOrMidi(int type)
{
    return IsMonoOrStream(type) || type == kConnectorTypeMidi;
}

} // namespace

// ---- built-in modules ----

void CInstCustom::LoadFromResource(int resourceId)
{
    // The resource is read as a module of this schematic, not of a plugin being loaded.
    ModuleLoadScope cleared(m_pSynth, false);
    const std::span<const uint8_t> bytes = FindModuleResource(resourceId);
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    ar.ReadValue<int32_t>(); // byte count after the version word: the file's length decides
    const int16_t version = ar.ReadValue<int16_t>();
    ar.ReadValue<int16_t>(); // the record's type id (always a module)
    // A module record, whatever class fills itself from it (the stand-in for retired types
    // reads a plain component record in its own LoadBin), and the contents' relink.
    CInstCustom::LoadBin(ar, version);
    ar.Close();
    m_moduleId = 0;
    CInstCustom::ReLinkStreamInputs();
}

// ---- building ----

CInst* CInstCustom::Clone(CInstCustom* parent)
{
    CSynth* engine = parent ? parent->m_pSynth : nullptr;
    if (engine)
        engine->HoldRedraws();
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        SaveBin(ar);
        ar.Close();
    }
    CInstCustom* copy = nullptr;
    if (parent)
    {
        copy = new CInstCustom(GetTypeId(), engine, parent, m_x, m_y);
        parent->m_pContents->AddComponent(copy);
    }
    else
        copy = new CInstCustom(0, nullptr, nullptr, 0, 0);
    file.Seek(0, CFile::begin);
    CArchive ar(&file, CArchive::load);
    ar.ReadValue<int16_t>(); // the type id SaveBin wrote first
    copy->LoadBin(ar, kSchematicFileVersion);
    copy->m_caption = m_caption;
    copy->ReLinkStreamInputs();
    // The record names the body only by its kind (and loses a front panel kept behind no
    // body): the copy takes its first GUIs of the same kinds.
    if (m_moduleGui)
        copy->m_moduleGui = copy->FindModuleGui();
    if (!m_guiComponent)
        copy->m_guiComponent = nullptr;
    else
        copy->m_guiComponent =
            IsGuiPropertiesPanel() ? copy->FindPanelGui() : copy->FindModuleGui();
    if (engine)
        engine->ReleaseRedraws();
    return copy;
}

CInst* CInstCustom::AddNewComponent(int px, int py, int typeId, float zoom)
{
    if (px < 0 || py < 0)
        return nullptr;
    const int x = static_cast<int>(static_cast<float>(px) / zoom + 0.5f);
    const int y = static_cast<int>(static_cast<float>(py) / zoom + 0.5f);
    CInst* component = CreateComponentById(typeId, m_pSynth, this, x, y);
    if (component)
        m_pContents->AddComponent(component);
    return component;
}

void CInstCustom::LinkOutputToInput(CInst* source, CInst* target, int n, int m)
{
    if (!source || !target || n < 0 || n >= source->GetOutputCount() || m < 0 ||
        m >= target->GetInputCount())
        return;
    CreateLink(source->GetOutput(n), target->m_inputs[static_cast<size_t>(m)]);
}

CLink* CInstCustom::CreateLink(CInstOutput* output, CInstInput* input)
{
    if (!output || !input)
        return nullptr;
    auto* link = new CLink(this);
    if (!link->SetInput(input) || !link->SetOutput(output))
    {
        link->SetInput(nullptr);
        delete link;
        return nullptr;
    }
    m_pContents->AddLink(link);
    return link;
}

// ---- searches ----

CInst* CInstCustom::FindHelpComponent()
{
    for (CInst* c : m_pContents->m_components)
        if (c && c->GetTypeId() == kHelpComponentType)
            return c;
    return nullptr;
}

CString CInstCustom::GetHelpText()
{
    auto* help = dynamic_cast<CInstMHelp*>(FindHelpComponent());
    return help ? help->GetText() : CString();
}

void CInstCustom::CollectComponents(std::vector<CInst*>* out)
{
    for (CInst* c : m_pContents->m_components)
    {
        if (c && c->IsModule() && c->m_caption.Find("(T)") >= 0)
            static_cast<CInstCustom*>(c)->CollectComponents(out);
        else if (c)
            out->push_back(c);
    }
}

CInst* CInstCustom::FindLinkNavigationEnd(bool cursor)
{
    if (!m_pSynth || !m_pSynth->GetEngineState())
        return nullptr;
    CEngineState* state = m_pSynth->GetEngineState();
    CInst* end = cursor ? state->m_pEditorNavigationB : state->m_pEditorNavigationA;
    if (!end)
        return nullptr;
    if (end->GetParent() == this)
        return end;
    CInstCustom* parent = end->GetParent();
    if (parent && parent->GetParent() == this)
        return parent;
    return nullptr;
}

CInstPresetManager* CInstCustom::FindPresetStorage()
{
    if (m_pPresetManager)
        return m_pPresetManager;
    for (CInst* c : m_pContents->m_components)
        if (c && c->IsModule())
            if (CInstPresetManager* found = static_cast<CInstCustom*>(c)->FindPresetStorage())
                return found;
    return nullptr;
}

// ---- module ids ----

void CountModulesWithIdFrom(int16_t id, CInst* root, CInstCustom* except, int* count)
{
    if (id < 1 || !root || !root->IsModule() || root == except)
        return;
    auto* module = static_cast<CInstCustom*>(root);
    if (module->m_moduleId == id)
        ++*count;
    for (CInst* c : module->m_pContents->m_components)
        CountModulesWithIdFrom(id, c, except, count);
}

bool CInstCustom::HasDuplicateId(CInstCustom* root)
{
    return m_moduleId > 0 && FindModuleWithId(m_moduleId, root, this);
}

int CInstCustom::CountModulesWithId()
{
    int count = m_moduleId > 0 ? 1 : 0;
    if (m_pSynth && m_moduleId > 0 && !m_dragging)
        CountModulesWithIdFrom(m_moduleId, m_pSynth->GetRootModule(), this, &count);
    return count;
}

void CInstCustom::ClearModuleIds()
{
    m_moduleId = 0;
    for (CInst* c : m_pContents->m_components)
        if (c && c->IsModule())
            static_cast<CInstCustom*>(c)->ClearModuleIds();
}

// ---- connector shapes ----

bool CInstCustom::HasOnlyStreamOrMidiConnectors()
{
    if (m_inputs.empty() || m_outputs.empty())
        return false;
    return std::all_of(m_inputs.begin(), m_inputs.end(),
                       [](CInstInput* c) { return IsStreamOrMidi(c->GetType()); }) &&
           std::all_of(m_outputs.begin(), m_outputs.end(),
                       [](CInstOutput* c) { return IsStreamOrMidi(c->GetType()); });
}

bool CInstCustom::IsSynthShaped()
{
    return m_inputs.size() == 1 && m_inputs[0]->GetType() == kConnectorTypeMidi &&
           m_outputs.size() == 2 &&
           std::all_of(m_outputs.begin(), m_outputs.end(),
                       [](CInstOutput* c) { return IsMonoOrStream(c->GetType()); });
}

// ---- rectangles ----

bool RectContainsPoint(const Gdiplus::RectF& rect, const Gdiplus::PointF& point)
{
    return point.X >= rect.X && point.X < rect.X + rect.Width && point.Y >= rect.Y &&
           point.Y < rect.Y + rect.Height;
}

bool IntersectRectF(Gdiplus::RectF* out, const Gdiplus::RectF& a, const Gdiplus::RectF& b)
{
    const float left = std::max(a.X, b.X);
    const float top = std::max(a.Y, b.Y);
    const float right = std::min(a.X + a.Width, b.X + b.Width);
    const float bottom = std::min(a.Y + a.Height, b.Y + b.Height);
    *out = Gdiplus::RectF(left, top, right - left, bottom - top);
    return out->Width > FLT_EPSILON && out->Height > FLT_EPSILON;
}
