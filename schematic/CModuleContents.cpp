// The module contents: their lists and ownership, the contents record, the host-audio
// replacements of a load, and the queries the module, the engine and the editor run over them.
#include "schematic/CModuleContents.h"

#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "engine/EngineListeners.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/PointerCounts.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace
{
constexpr int16_t kPlaceholder = -1;
// The smallest link record: no points, two ends, no order bytes.
constexpr uint64_t kMinLinkRecordBytes = 7;
constexpr int kMaxStoredCount = std::numeric_limits<int16_t>::max();

bool IsExcludedModule(CInst* c)
{
    return c && c->IsModule() && static_cast<CInstCustom*>(c)->m_excludedFromExport;
}

// The type a host-side or device-side audio component is loaded as in the current run mode;
// 0 keeps it.
constexpr int kMidiInSelectorType = 144;

bool IsVoicesType(int typeId)
{
    return typeId == 365 || typeId == 492;
}

int HostReplacementType(int typeId)
{
    if (IsFLStudioMode())
    {
        switch (typeId)
        {
        case 169: // CInstStreamDirectSoundOut
        case 160: // CInstStreamAsioOut
            return 487;
        case 158: // CInstStreamAsioIn
            return 500;
        default:
            return 0;
        }
    }
    switch (typeId)
    {
    case 487:
        return 169;
    case 486:
        return 365;
    case 1019:
        return 492;
    case 500:
        return 158;
    default:
        return 0;
    }
}

void ThrowIfUnstorable(int count, const char* what)
{
    if (count <= kMaxStoredCount)
        return;
    CString text;
    text.Format("Schematic Save: a module holds %d %s; a module can store at most %d.", count, what,
                kMaxStoredCount);
    kestrune::ShowMessage(text);
    throw CArchiveException(CArchiveException::generic);
}

// How many modules hold this one (0 for the root).
int NestingDepth(const CInstCustom* module)
{
    int depth = 0;
    for (const CInst* c = module; c && c->GetParent(); c = c->GetParent())
        ++depth;
    return depth;
}
} // namespace

CModuleContents::~CModuleContents()
{
    // Deleting a component deletes its connectors, and they delete their links, each taken out
    // of the link list (RemoveLink): held, as a search through the list for each would cost
    // links x links. What no connector deleted goes at the end, in list order.
    HoldRemovals();
    while (!m_components.empty())
    {
        CInst* component = m_components.back();
        m_components.pop_back();
        delete component;
    }
    SettleLinks();
    std::vector<CLink*> rest;
    rest.swap(m_links);
    for (CLink* link : rest)
        delete link;
}

CInst* CModuleContents::GetComponent(int position) const
{
    if (position < 0 || position >= GetComponentCount())
        return nullptr;
    return m_components[static_cast<size_t>(position)];
}

void CModuleContents::AddComponent(CInst* component)
{
    SettleComponents();
    component->m_index = static_cast<int16_t>(m_components.size());
    m_components.push_back(component);
}

void CModuleContents::InsertComponent(CInst* component)
{
    PutBack({component});
    component->Reattach();
}

void CModuleContents::PutBack(const std::vector<CInst*>& components)
{
    SettleComponents();
    if (components.empty())
        return;
    // Each goes in at its index in the list as it is by then, else at its end.
    const size_t listed = m_components.size();
    const size_t total = listed + components.size();
    std::vector<size_t> at(components.size());
    bool falling = true;
    for (size_t i = 0; i < components.size(); ++i)
    {
        const size_t count = listed + i;
        const int index = components[i]->m_index;
        at[i] =
            index >= 0 && static_cast<size_t>(index) < count ? static_cast<size_t>(index) : count;
        falling = falling && (i == 0 || at[i] <= at[i - 1]);
    }
    // Where they end up. Places that never rise (components taken out in list order come
    // back so) move each one on by every one after it. Else, going back from the last one
    // put in, each takes the place its index names among the places the later ones leave
    // free, since those move it on exactly by the ones they take before it.
    std::vector<CInst*> list(total, nullptr);
    std::vector<bool> placed(total, false);
    PositionCounts free;
    if (!falling)
        free = PositionCounts(total, [](size_t) { return 1; });
    for (size_t i = components.size(); i-- > 0;)
    {
        size_t position = at[i] + (components.size() - 1 - i);
        if (!falling)
        {
            position = free.Find(static_cast<int>(at[i]));
            free.Add(position, -1);
        }
        list[position] = components[i];
        placed[position] = true;
    }
    size_t next = 0;
    for (size_t position = 0; position < total; ++position)
        if (!placed[position])
            list[position] = m_components[next++];
    m_components.swap(list);
    Renumber();
}

void CModuleContents::RemoveComponent(CInst* component)
{
    const int at = ListedAt(component);
    if (at < 0)
        return;
    const auto position = static_cast<size_t>(at);
    if (m_takenAt.empty())
    {
        m_takenAt.assign(m_components.size(), false);
        m_takenCount = 0;
    }
    else if (position < m_takenLast && m_takenCounts.IsEmpty())
        m_takenCounts = PositionCounts(m_takenAt.size(), [&](size_t p) { return IsTakenAt(p); });
    // Its place in the list without those taken out before it.
    const size_t before = m_takenCounts.IsEmpty() ? m_takenCount : m_takenCounts.Before(position);
    component->m_index = static_cast<int16_t>(position - before);
    m_takenAt[position] = true;
    ++m_takenCount;
    m_takenLast = std::max(m_takenLast, position);
    if (!m_takenCounts.IsEmpty())
        m_takenCounts.Add(position, 1);
    if (m_removalHolds == 0)
        SettleComponents();
    component->Detach();
    if (CSynth* engine = m_pModule ? m_pModule->GetSynth() : nullptr)
        engine->DropRedrawRequests(component);
}

void CModuleContents::ReleaseRemovals()
{
    if (m_removalHolds > 0 && --m_removalHolds == 0)
    {
        SettleComponents();
        SettleLinks();
    }
}

void CModuleContents::SettleComponents()
{
    if (m_takenAt.empty())
        return;
    size_t kept = 0;
    for (size_t position = 0; position < m_components.size(); ++position)
        if (!IsTakenAt(position))
            m_components[kept++] = m_components[position];
    m_components.resize(kept);
    m_takenAt.clear();
    m_takenCount = 0;
    m_takenLast = 0;
    m_takenCounts = PositionCounts();
    Renumber();
}

void CModuleContents::SettleLinks()
{
    if (m_linksTaken.empty())
        return;
    // Each taken out once per time it was: the first occurrences leave, as one by one. The
    // links are counted by address only, as some may be deleted already.
    PointerCounts<CLink> taken(m_linksTaken.size());
    for (CLink* link : m_linksTaken)
        taken.Add(link);
    m_linksTaken.clear();
    size_t kept = 0;
    for (CLink* link : m_links)
        if (!taken.TakeOne(link))
            m_links[kept++] = link;
    m_links.resize(kept);
}

int CModuleContents::ListedAt(const CInst* component) const
{
    // Its index names its place, but for one taken out under a hold; else a search.
    if (component && component->m_index >= 0 && component->m_index < GetComponentCount() &&
        m_components[static_cast<size_t>(component->m_index)] == component)
        return IsTakenAt(static_cast<size_t>(component->m_index)) ? -1 : component->m_index;
    for (size_t position = 0; position < m_components.size(); ++position)
        if (m_components[position] == component && !IsTakenAt(position))
            return static_cast<int>(position);
    return -1;
}

bool CModuleContents::HoldsComponent(const CInst* component) const
{
    return ListedAt(component) >= 0;
}

void CModuleContents::AddLink(CLink* link)
{
    // What a hold took out went before it, whatever it was.
    SettleLinks();
    m_links.push_back(link);
}

void CModuleContents::RemoveLink(CLink* link)
{
    if (m_removalHolds > 0)
    {
        m_linksTaken.push_back(link);
        return;
    }
    auto found = std::find(m_links.begin(), m_links.end(), link);
    if (found != m_links.end())
        m_links.erase(found);
}

bool CModuleContents::HoldsLink(const CLink* link) const
{
    return std::count(m_links.begin(), m_links.end(), link) >
           std::count(m_linksTaken.begin(), m_linksTaken.end(), link);
}

void CModuleContents::Renumber()
{
    for (size_t i = 0; i < m_components.size(); ++i)
        m_components[i]->m_index = static_cast<int16_t>(i);
}

void CModuleContents::RemovePlaceholders()
{
    std::erase(m_components, nullptr);
    Renumber();
}

// ---- the contents record ----

CInst* CModuleContents::ReplaceHostComponent(CInst* loaded)
{
    CSynth* engine = m_pModule ? m_pModule->GetSynth() : nullptr;
    const int replacement = engine ? HostReplacementType(loaded->GetTypeId()) : 0;
    if (!replacement)
        return loaded;
    CInst* created = CreateComponent(m_pModule, replacement, engine, loaded->m_x, loaded->m_y);
    if (!created)
        return loaded; // the replacement class is not in this build: keep what was saved
    engine->ForgetRelink(loaded);
    delete loaded;
    return created;
}

// Called while a record's exception is being handled: an archive failure that names no
// record yet leaves as one that names this record; any other passes on as it is.
void CModuleContents::NameFailedRecord(int16_t typeId, const CString& caption) const
{
    try
    {
        throw;
    }
    catch (const UnknownTypeException&)
    {
    }
    catch (const ComponentRecordException&)
    {
    }
    catch (const CArchiveException& e)
    {
        throw ComponentRecordException(typeId, caption, LoadingModulePath(), e.m_cause, e.what());
    }
    catch (...)
    {
    }
}

// The modules around a record being read: this one and those above it, up to the one below
// the engine's root module.
CString CModuleContents::LoadingModulePath() const
{
    CSynth* engine = m_pModule ? m_pModule->GetSynth() : nullptr;
    const CInstCustom* root = engine ? engine->GetRootModule() : nullptr;
    if (!m_pModule || m_pModule == root)
        return CString();
    CInstCustom* top = m_pModule;
    while (top->GetParent() && top->GetParent() != root)
        top = top->GetParent();
    return ModulePathText(m_pModule, top, "[noname]");
}

void CModuleContents::LoadBin(CArchive& ar, int16_t version)
{
    if (NestingDepth(m_pModule) > kMaxLoadNesting)
    {
        CString text;
        text.Format(
            "Schematic Load: modules are nested more than %d deep; the rest cannot be read.",
            kMaxLoadNesting);
        kestrune::ShowMessage(text);
        throw CArchiveException(CArchiveException::badSchema);
    }
    CSynth* engine = m_pModule ? m_pModule->GetSynth() : nullptr;
    int count = ar.ReadValue<uint8_t>();
    if (count == 0xFF && version > 106)
        count = ar.ReadValue<int16_t>();
    if (count > 0)
    {
        ar.RequireBytes(2ull * static_cast<uint64_t>(count));
        m_components.reserve(static_cast<size_t>(count));
    }
    CInst* voices = nullptr; // the last voices component a host replacement made
    try
    {
        for (int i = 0; i < count; ++i)
        {
            const int16_t typeId = ar.ReadValue<int16_t>();
            if (typeId == kPlaceholder)
            {
                m_components.push_back(nullptr);
                continue;
            }
            CInst* component = CreateComponent(m_pModule, typeId, engine, 0, 0);
            if (!component)
            {
                // The record's length is unknown: whatever follows would be read out of step.
                if (!LoadFailureDescribedScope::IsActive())
                    kestrune::ShowMessage("Schematic Load: Type not found");
                throw UnknownTypeException(typeId, LoadingModulePath());
            }
            try
            {
                component->LoadBin(ar, version);
            }
            catch (...)
            {
                // Keep the partly read component: it is consistent, only its payload is short.
                component->m_index = static_cast<int16_t>(i);
                m_components.push_back(component);
                NameFailedRecord(typeId, component->m_caption);
                throw;
            }
            CInst* const loaded = component;
            component = ReplaceHostComponent(component);
            if (component != loaded && IsVoicesType(component->GetTypeId()))
                voices = component;
            component->m_index = static_cast<int16_t>(i);
            m_components.push_back(component);
            if (engine && engine->IsProgressCancelled())
            {
                RemovePlaceholders();
                return;
            }
        }

        const int links = version < 78 ? ar.ReadValue<uint8_t>() : ar.ReadValue<int16_t>();
        if (links > 0)
            ar.RequireBytes(kMinLinkRecordBytes * static_cast<uint64_t>(links));
        for (int j = 0; j < links; ++j)
        {
            auto* link = new CLink(m_pModule);
            try
            {
                link->LoadBin(ar, version);
            }
            catch (...)
            {
                delete link;
                throw;
            }
            if (link->m_pInput && link->m_pOutput)
                m_links.push_back(link);
            else
                delete link;
        }
    }
    catch (...)
    {
        RemovePlaceholders();
        throw;
    }
    RemovePlaceholders();
    if (voices)
        FeedVoicesFromMidiInput(voices);
}

// A host's voices component replaced by the device-side one gets its notes from the first
// MIDI input device, through a selector placed at (2, 6).
void CModuleContents::FeedVoicesFromMidiInput(CInst* voices)
{
    CInst* selector = CreateComponent(m_pModule, kMidiInSelectorType, m_pModule->GetSynth(), 2, 6);
    if (!selector)
        return; // the selector class is not in this build
    selector->m_index = static_cast<int16_t>(m_components.size());
    m_components.push_back(selector);
    m_pModule->CreateLink(selector->GetOutput(0),
                          voices->m_inputs.empty() ? nullptr : voices->m_inputs[0]);
    if (auto* listener = dynamic_cast<IMidiInputListener*>(selector))
        listener->SelectMidiInDevice(0);
}

// A link record names its ends by index: links of the automatic panels, whose components are
// not in the list, cannot be stored (the panels' own records rebuild them).
bool CModuleContents::EndsInside(const CLink* link) const
{
    return HoldsComponent(link->m_pInput->m_pOwner) && HoldsComponent(link->m_pOutput->m_pOwner);
}

void CModuleContents::SaveBin(CArchive& ar)
{
    const int count = GetComponentCount();
    ThrowIfUnstorable(count, "components");
    CSynth* engine = m_pModule ? m_pModule->GetSynth() : nullptr;
    const bool exporting =
        engine && engine->GetEngineState() && engine->GetEngineState()->m_exportInProgress;
    std::vector<CLink*> kept;
    for (CLink* link : m_links)
        if (link->m_pInput && link->m_pOutput && !(exporting && link->TouchesExcludedModule()) &&
            EndsInside(link))
            kept.push_back(link);
    ThrowIfUnstorable(static_cast<int>(kept.size()), "links");

    if (count < 0xFF)
        ar << static_cast<uint8_t>(count);
    else
        ar << static_cast<uint8_t>(0xFF) << static_cast<int16_t>(count);
    for (CInst* component : m_components)
    {
        if (exporting && IsExcludedModule(component))
            ar << kPlaceholder;
        else
            component->SaveBin(ar);
    }
    ar << static_cast<int16_t>(kept.size());
    for (CLink* link : kept)
        link->SaveBin(ar);
}

// ---- queries ----

void CModuleContents::CollectComponentsOfType(std::vector<CInst*>* out, int typeId)
{
    for (CInst* c : m_components)
    {
        if (c->GetTypeId() == typeId)
            out->push_back(c);
        else if (c->IsModule())
            static_cast<CInstCustom*>(c)->CollectComponentsOfType(out, typeId);
    }
}

void CModuleContents::GetExtent(float* right, float* bottom)
{
    *right = 0;
    *bottom = 0;
    for (CInst* c : m_components)
    {
        const Gdiplus::RectF r = c->GetRect(1.0f);
        *right = std::max(*right, r.X + r.Width);
        *bottom = std::max(*bottom, r.Y + r.Height);
    }
}

bool CModuleContents::FindLeftNeighbours(CInst* a, std::vector<CInst*>* out, int distance)
{
    return FindNeighbours(a, out, distance, true);
}

bool CModuleContents::FindRightNeighbours(CInst* a, std::vector<CInst*>* out, int distance)
{
    return FindNeighbours(a, out, distance, false);
}

bool CModuleContents::FindNeighbours(CInst* a, std::vector<CInst*>* out, int distance, bool left)
{
    if (!a || !out)
        return false;
    const Gdiplus::RectF ra = a->GetRect(1.0f);
    const float reach = static_cast<float>(distance);
    // Nearest first: on the left by decreasing x, on the right by increasing x, then by y.
    auto precedes = [left](const Gdiplus::RectF& p, const Gdiplus::RectF& q)
    {
        if (p.X != q.X)
            return left ? p.X > q.X : p.X < q.X;
        return p.Y < q.Y;
    };
    for (CInst* b : m_components)
    {
        if (!b || b == a)
            continue;
        const Gdiplus::RectF rb = b->GetRect(1.0f);
        const bool overlap = ra.Y <= rb.Y + rb.Height && rb.Y <= ra.Y + ra.Height;
        const float gap = left ? ra.X - (rb.X + rb.Width) : rb.X - (ra.X + ra.Width);
        if (!overlap || gap < 0 || !(gap < reach))
            continue;
        auto at = std::find_if(out->begin(), out->end(),
                               [&](CInst* c) { return precedes(rb, c->GetRect(1.0f)); });
        out->insert(at, b);
    }
    return !out->empty();
}

void CModuleContents::BuildNavigationOrder(std::vector<CInst*>* out, bool editableOnly)
{
    struct Entry
    {
        CInst* c;
        Gdiplus::RectF r;
    };
    std::vector<Entry> sorted;
    for (CInst* c : m_components)
        if (!editableOnly || c->CanEditInPlace())
            sorted.push_back({c, c->GetRect(1.0f)});
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry& a, const Entry& b) { return a.r.X < b.r.X; });

    std::vector<Entry> result;
    for (const Entry& r : sorted)
    {
        auto at = std::find_if(
            result.begin(), result.end(),
            [&](const Entry& s)
            {
                const bool overlap = s.r.X < r.r.X + r.r.Width && r.r.X < s.r.X + s.r.Width;
                const float shared =
                    std::min(r.r.X + r.r.Width, s.r.X + s.r.Width) - std::max(r.r.X, s.r.X);
                return overlap && shared > 0.5f * 0.75f * (r.r.Width + s.r.Width) && s.r.Y > r.r.Y;
            });
        result.insert(at, r);
    }
    out->clear();
    for (const Entry& e : result)
        out->push_back(e.c);
}

CInst* CModuleContents::GetNextInOrder(CInst* component, bool editableOnly)
{
    return StepInOrder(component, editableOnly, +1);
}

CInst* CModuleContents::GetPreviousInOrder(CInst* component, bool editableOnly)
{
    return StepInOrder(component, editableOnly, -1);
}

CInst* CModuleContents::StepInOrder(CInst* component, bool editableOnly, int step)
{
    std::vector<CInst*> order;
    BuildNavigationOrder(&order, editableOnly);
    if (order.empty())
        return nullptr;
    if (!component)
        return order.front();
    auto found = std::find(order.begin(), order.end(), component);
    if (found == order.end())
        return nullptr;
    const long n = static_cast<long>(order.size());
    return order[static_cast<size_t>(((found - order.begin()) + step + n) % n)];
}

void CModuleContents::CountStatistics(SchematicCounts* counts, bool countModules,
                                      bool countPrimitives, bool countLinks, bool countDuplicateIds)
{
    for (CInst* c : m_components)
    {
        const bool nested = counts->panelLevel > 0;
        if (c->IsModule())
        {
            auto* module = static_cast<CInstCustom*>(c);
            if (countDuplicateIds && module->HasDuplicateModuleId())
                ++counts->duplicateModuleIds;
            if (countModules)
                ++(nested ? counts->panelModules : counts->modules);
            module->m_pContents->CountStatistics(counts, countModules, countPrimitives, countLinks,
                                                 countDuplicateIds);
        }
        else if (countPrimitives)
            ++(nested ? counts->panelPrimitives : counts->primitives);
        // Open properties panels are counted once the GUI work gives them their modules.
    }
    if (countLinks)
        (counts->panelLevel > 0 ? counts->panelLinks : counts->links) +=
            static_cast<int>(m_links.size());
}
