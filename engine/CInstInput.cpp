// The input connector: type and label, the ordered link list, pushes to the owner, combined
// pulls over the links, and the stream compile passes (direct read or own slot).
#include "engine/CInstInput.h"

#include "code/asm/CodeCache.h"
#include "code/asm/StreamCodeBuffer.h"
#include "engine/ArraySums.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "engine/LinkList.h"
#include "engine/QuietTriggers.h"
#include "engine/StreamSum.h"
#include "engine/StreamTypeBatch.h"
#include "schematic/CLink.h"
#include "schematic/LinkHops.h"

#include <algorithm>
#include <mutex>

namespace
{
// A link carries one order byte for each end, so its place in this input's list is independent of
// its place in the output's list, which is kept in m_outputOrder.
constexpr link_list::OrderByte kOrder = &CLink::m_inputOrder;

// The engine's third mutex for a scope (nothing without an engine).
class ThirdMutexScope
{
  public:
    explicit ThirdMutexScope(CInst* owner) : m_owner(owner)
    {
        if (m_owner)
            m_owner->LockSynthMutex();
    }
    ~ThirdMutexScope()
    {
        if (m_owner)
            m_owner->UnlockSynthMutex();
    }
    // A copy would unlock in its own destructor a mutex it had not locked.
    ThirdMutexScope(const ThirdMutexScope&) = delete;
    ThirdMutexScope& operator=(const ThirdMutexScope&) = delete;

  private:
    CInst* m_owner;
};
} // namespace

CInstInput::CInstInput(CInst* owner, int16_t offsetX, int16_t offsetY)
    : CInstConnector(owner, offsetX, offsetY)
{
}

CInstInput::~CInstInput()
{
    // RemoveEverywhere deletes the link; take it out of the list first so the list stays valid.
    while (!m_links.empty())
    {
        CLink* link = m_links.back();
        m_links.pop_back();
        link->SetInputEnd(nullptr);
        link->RemoveEverywhere();
    }
    // Both are made on first need and may still be null, which delete accepts.
    delete m_pBusMap;
    delete m_pSumBuffer;
}

// ---- type and place ----

int CInstInput::GetEffectiveType(uint32_t stamp)
{
    // A concrete type answers for itself. No type and the template type are open, so the owner is
    // asked to resolve them for this index under the caller's stamp.
    const int type = GetType();
    if (type != kConnectorTypeNone && type != kConnectorTypeTemplate)
        return type;
    return m_pOwner ? m_pOwner->GetTemplateInputType(stamp, m_index) : 0;
}

int CInstInput::GetLinkedType() const
{
    // Only the first link counts. An unlinked input and a first link without an output end both
    // answer 0, the same as an output without a type.
    if (m_links.empty() || !m_links.front()->m_pOutput)
        return 0;
    return m_links.front()->m_pOutput->GetType();
}

CString CInstInput::GetLabel() const
{
    return LabelOrDefinition(false);
}

// ---- link list ----

int CInstInput::AddLink(CLink* link, bool renumberAll, bool sortByPosition)
{
    // Counted before the list is asked, so the count also rises when the list refuses the link; it
    // tells that something may have been gained, not how many links there are.
    link_hops::CountConnectorGain();
    return link_list::Add(m_links, link, renumberAll, sortByPosition, kOrder);
}

void CInstInput::RemoveLink(CLink* link)
{
    link_list::Remove(m_links, link, false, kOrder);
}
bool CInstInput::InsertLink(CLink* link)
{
    link_hops::CountConnectorGain();
    return link_list::Insert(m_links, link, kOrder);
}
bool CInstInput::MoveLink(int from, int to)
{
    return link_list::Move(m_links, from, to, kOrder);
}
void CInstInput::Renumber()
{
    link_list::Renumber(m_links, kOrder);
}

void CInstInput::DetachLinks()
{
    // The loop takes nothing out of m_links itself, so RestoreLinks can walk the same list and
    // hook the links to their outputs again.
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->UnhookFromOutput();
}

void CInstInput::RestoreLinks()
{
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->RehookOutput();
}

// The order is: trigger the owner with the new set of links, tell it that the input's links
// changed, then send or note the stream-type update. Without an owner or an engine nothing happens
// at all.
void CInstInput::NotifyLinkChanged()
{
    if (!m_pOwner || !m_pOwner->GetSynth())
        return;
    const int type = GetType();
    // An event input announces its new value at once, but only while a link is left to pull from:
    // losing the last link sends no trigger. Stream and template inputs are left to the type
    // update below.
    if (!IsConnectorTypeInClass(type, kTypeClassStream) && type != kConnectorTypeTemplate &&
        m_pOwner->TriggersOnInput(m_index) && !m_links.empty())
    {
        quiet_triggers::Prepare();
        m_pOwner->L2R_TriggerId(m_pOwner->NewStamp(), m_index);
    }
    m_pOwner->InputUnlinked(m_index);
    // A held batch collects the update, with true marking an input. While the batch is flushing,
    // an update must go out directly, or it would be put back into the batch being emptied.
    if (StreamTypeBatch* batch = m_pOwner->GetSynth()->GetStreamTypeBatch();
        batch && !batch->IsFlushing())
        batch->Defer(this, true);
    else
        SendStreamTypeUpdate();
}

void CInstInput::SendStreamTypeUpdate()
{
    // The caller must have made sure of an owner; NotifyLinkChanged does so before it sends or
    // defers.
    m_pOwner->L2R_UpdateStreamType(m_pOwner->NewStamp(), m_index);
}

// ---- the generated operations ----
// Every row of the table whose CInstInput column is not CUSTOM or NONE: pushes to the owner
// with this input's index, pulls over the links combined as the column says.
#define KESTRUNE_CONNECTOR_OP(Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs, Base,    \
                              In, ...)                                                             \
    KESTRUNE_OP_DEFINE_##In(                                                                       \
        Ret, CInstInput::Name, (KESTRUNE_OP_JOIN(Lead, Tail)), m_pOwner,                           \
        Name(KESTRUNE_OP_WITH_INDEX(LeadArgs, m_index, TailArgs)), m_links,                        \
        [&](CLink* each) { return each->Name(KESTRUNE_OP_JOIN(LeadArgs, TailArgs)); },             \
        [this]() -> InputSumBuffer& { return SumBuffer(); })
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

InputSumBuffer& CInstInput::SumBuffer()
{
    // Made on first use and kept until the destructor, so inputs that never combine links pay only
    // for a pointer, and the reference stays good between passes.
    if (!m_pSumBuffer)
        m_pSumBuffer = new InputSumBuffer;
    return *m_pSumBuffer;
}

// ---- the hand-written operations ----

void CInstInput::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    // The walk spreads both ways: on into the owner, then back over this input's links, so that a
    // walk arriving over one link also reaches the sources of the other links. The stamp is only
    // handed on here.
    if (!IsConnectorTypeInClass(GetType(), kTypeClassStream))
        return;
    if (m_pOwner)
        m_pOwner->L2R_GetPolyStreamEndPoints(stamp, points, m_index);
    R2L_GetPolyStreamEndPoints(stamp, points);
}

void CInstInput::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    if (IsConnectorTypeInClass(GetType(), kTypeClassStream))
        fan_out::Every(m_links,
                       [&](CLink* link) { link->R2L_GetPolyStreamEndPoints(stamp, points); });
}

// The scalar pulls cross their links inline (schematic/LinkHops.h): one body per hop.
namespace
{
// Every float pull that is not the quick single hop (no link, several, a conversion, a guard at
// its limit, a wrong hint), out of line so that the quick path keeps a short body.
[[gnu::noinline]] float PullFloatFully(CInstInput* input, uint32_t stamp)
{
    // The sum starts at zero, which is therefore the answer without links. The callback's true
    // asks EachPull to go on to the next link.
    float sum{};
    link_hops::EachPull(
        input,
        [stamp](CLink* link, CInst* owner) { return link_hops::PullFloat(link, stamp, owner); },
        [&sum](float v)
        {
            fan_out::Add(sum, v);
            return true;
        });
    return sum;
}
} // namespace

float CInstInput::R2L_GetFloat(uint32_t stamp)
{
    // Left unset on purpose: it is read only when the quick pull reports that it has filled it.
    float answer;
    if (link_hops::TryQuickPullFloat(this, m_pFarOwnerHint, stamp, &answer)) [[likely]]
        return answer;
    return PullFloatFully(this, stamp);
}

float link_hops::PullInput0FloatFully(CInst& component, uint32_t stamp)
{
    // The component may have no inputs, and the entry may be null; both answer as an unlinked
    // input does.
    CInstInput* const input = component.m_inputs.empty() ? nullptr : component.m_inputs.front();
    if (!input)
        return 0.0f;
    // Renews the component's own copy of the far owner from the first link, or clears it when
    // there is none, so that a hint that has just failed is not tried again unchanged.
    component.m_pInput0FarOwnerHint =
        input->m_links.empty() ? nullptr : input->m_links.front()->m_pOutputOwner;
    return input->R2L_GetFloat(stamp);
}

// Continues a sum the caller has begun. With 1.5 handed in and two later links answering 2 and
// 0.5, the result is 4; without later links the sum comes back as it was.
float link_hops::PullFloatFromLaterLinks(CInstInput* input, uint32_t stamp, float sum)
{
    EachLaterLink(input,
                  [&](CLink* link)
                  {
                      fan_out::Add(sum, PullFloat(link, stamp, link->m_pOutputOwner));
                      return true;
                  });
    return sum;
}

int CInstInput::R2L_GetInt(uint32_t stamp)
{
    // Starts at zero, so an unlinked input answers 0.
    int sum{};
    link_hops::EachPull(
        this, [stamp](CLink* link, CInst* owner) { return link_hops::PullInt(link, stamp, owner); },
        [&sum](int v)
        {
            fan_out::Add(sum, v);
            return true;
        });
    return sum;
}

bool CInstInput::R2L_GetBoolean(uint32_t stamp)
{
    bool any = false;
    link_hops::EachPull(
        this,
        [stamp](CLink* link, CInst* owner) { return link_hops::PullBoolean(link, stamp, owner); },
        [&any](bool v)
        {
            // Overwriting is enough for an OR, because returning false at the first true ends the
            // walk before a later false could replace it. For answers false, true, false the third
            // link is never pulled.
            any = v;
            return !v;
        });
    return any;
}

// One link's answer as it is; several joined in link order.
CString CInstInput::R2L_GetString(uint32_t stamp)
{
    auto pull = [stamp](CLink* link, CInst* owner)
    { return link_hops::PullString(link, stamp, owner); };
    // A single link needs no joining, so its string is returned directly instead of being appended
    // to an empty one. The far owner is still checked against the link's own answer.
    if (m_links.size() == 1)
    {
        CLink* const link = m_links.front();
        return pull(link, link_hops::FarOwner(this, link->m_pOutputOwner));
    }
    CString joined;
    link_hops::EachPull(this, pull,
                        [&joined](const CString& v)
                        {
                            fan_out::Add(joined, v);
                            return true;
                        });
    return joined;
}

// The float arrays sum as the other arrays do, under the engine's third mutex when there is
// more than one link.
template <class Call> std::vector<float>* CInstInput::SumFloatArrays(Call call)
{
    auto buffer = [this]() -> InputSumBuffer& { return SumBuffer(); };
    // With no link or one there is nothing to add together, so the shared result vector needs no
    // lock.
    if (m_links.size() < 2)
        return fan_out::ArraySum<std::vector<float>*>(m_links, call, buffer);
    // Held until the sum is complete, since the links' arrays are added up in this input's one
    // reusable float vector.
    ThirdMutexScope lock(m_pOwner);
    return fan_out::ArraySum<std::vector<float>*>(m_links, call, buffer);
}

std::vector<float>* CInstInput::R2L_GetFloatArray(uint32_t stamp)
{
    return SumFloatArrays([&](CLink* link) { return link->R2L_GetFloatArray(stamp); });
}

std::vector<float>* CInstInput::R2L_BusGetFloatArray(CString name, uint32_t stamp)
{
    return SumFloatArrays([&](CLink* link) { return link->R2L_BusGetFloatArray(name, stamp); });
}

// The answer of the active module GUI when a link gives it, else the first non-null one.
WndArea* CInstInput::R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom)
{
    CSynth* engine = m_pOwner ? m_pOwner->GetSynth() : nullptr;
    CInst* active = engine ? engine->GetActiveModuleGui() : nullptr;
    WndArea* first = nullptr;
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        // The remaining links are still asked after a first area is found, because a later one may
        // belong to the active module GUI and then takes precedence.
        WndArea* area = m_links[i]->R2L_GetWndArea(stamp, rect, zoom);
        if (!area)
            continue;
        if (active && area->m_pModuleGui == active)
            return area;
        if (!first)
            first = area;
    }
    return first;
}

// ---- stream compile passes ----

bool CInstInput::IsStreamInputType() const
{
    // An input without a type symbol and a template input count as stream inputs, because their
    // final type is still open and the compile passes must not skip what is linked to them.
    const int type = GetType();
    return !m_pType || type == kConnectorTypeTemplate ||
           IsConnectorTypeInClass(type, kTypeClassStream);
}

bool CInstInput::ReadsLinkDirectly() const
{
    // The kinds must match because the reader uses the source's slot as it stands. One link of
    // another value kind needs the summing code for its conversion, and two links need it for the
    // addition.
    if (!IsStreamInputType() || m_links.size() != 1)
        return false;
    const CInstOutput* output = m_links.front()->m_pOutput;
    return output && GetStreamValueKind(output->GetType()) == GetStreamValueKind(GetType());
}

bool CInstInput::AllStreamSources(bool (*test)(const CInst*, void*), void* context) const
{
    if (!IsStreamInputType())
        return true;
    for (const CLink* link : m_links)
    {
        // A link without an output end has no source to test and is passed over, so an input with
        // only such links answers true.
        const CInstOutput* output = link ? link->m_pOutput : nullptr;
        if (output && !test(output->m_pOwner, context))
            return false;
    }
    return true;
}

bool CInstInput::UsesOwnSlot() const
{
    // A linked stream input either reads its link directly or uses its own slot, never both; an
    // unlinked one does neither. The passes below all rest on this split.
    return IsStreamInputType() && !m_links.empty() && !ReadsLinkDirectly();
}

int CInstInput::GetStreamOffset()
{
    if (!IsStreamInputType() || m_links.empty())
        return 0;
    // The buffer is not created here: until the allocation pass has run, the answer is 0.
    if (UsesOwnSlot())
        return m_pSumBuffer ? m_pSumBuffer->ownOffset : 0;
    return m_links.front()->R2L_GetOffset();
}

void CInstInput::R2L_AllocateOffsets(uint32_t stamp, int* next)
{
    if (!IsStreamInputType() || m_links.empty())
        return;
    if (ReadsLinkDirectly())
    {
        m_links.front()->R2L_AllocateOffsets(stamp, next);
        return;
    }
    // The stamp is stored before the links are walked, so a second arrival in the same pass, even
    // one through a feedback loop, returns without taking another slot.
    InputSumBuffer& buffer = SumBuffer();
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &buffer.allocationStamp))
        return;
    // Two halves of 32 bytes. With *next at 128 the slot takes 128 to 191, and the sources behind
    // the links are placed from 192 on.
    buffer.ownOffset = *next;
    *next += 64;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_AllocateOffsets(stamp, next);
}

void CInstInput::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int channel, uint8_t* data,
                             int* pos)
{
    if (!IsStreamInputType() || m_links.empty())
        return;
    if (ReadsLinkDirectly())
    {
        m_links.front()->R2L_Compile(stamp, code, channel, data, pos);
        return;
    }
    InputSumBuffer& buffer = SumBuffer();
    // The range test comes first because channel indexes the four stamps. Each channel has its own
    // stamp, so one compile can pass through here once for every channel, but not twice for the
    // same one.
    if (channel < 0 || channel > 3 ||
        !CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &buffer.compileStamps[channel]))
        return;
    // The sources must come first: the summing code appended below reads the slots that their code
    // fills.
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_Compile(stamp, code, channel, data, pos);
    // A walk without a code buffer still reaches all sources and only leaves out the sum.
    if (!code)
        return;
    // Each source is loaded with its output's type, converted to this input's type and added up in
    // the own slot. The last two arguments are the slot's halves: for a slot at 128 they are 128
    // and 160.
    AppendStreamSum(
        code, pos, m_links.size(),
        [&](size_t i) {
            return StreamSumSource{m_links[i]->GetOutputType(), m_links[i]->R2L_GetOffset()};
        },
        GetType(), buffer.ownOffset, buffer.ownOffset + 32);
}

void CInstInput::CompileDeferred(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data,
                                 int* pos)
{
    if (!code)
        return;
    // The walks append to the list while it is read: an index, not an iterator.
    for (size_t i = 0; i < code->deferredInputs.size(); ++i)
        static_cast<CInstInput*>(code->deferredInputs[i])
            ->R2L_Compile(stamp, code, section, data, pos);
    // Emptied only after the loop, whose bound is read anew each round, so that inputs added by
    // the last walk are compiled too and the next section starts with none.
    code->deferredInputs.clear();
}

void CInstInput::R2L_InitData(uint32_t stamp, StreamInitContext* context)
{
    if (!IsStreamInputType() || m_links.empty())
        return;
    if (ReadsLinkDirectly())
    {
        m_links.front()->R2L_InitData(stamp, context);
        return;
    }
    // One visit for each stamp. An input that reads directly keeps no stamp and leaves the check
    // to the source.
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &SumBuffer().initStamp))
        return;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_InitData(stamp, context);
}

void CInstInput::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int processIndex)
{
    if (!IsStreamInputType() || m_links.empty())
        return;
    if (ReadsLinkDirectly())
    {
        m_links.front()->R2L_InitDataForProcess(stamp, process, processIndex);
        return;
    }
    InputSumBuffer& buffer = SumBuffer();
    // Stamp and process index count together: index 0 and then index 1 under the same stamp both
    // walk the links, while a repeat of index 1 returns. Only the latest pair is remembered.
    if (buffer.initStamp == static_cast<int32_t>(stamp) && buffer.initProcessIndex == processIndex)
        return;
    buffer.initStamp = static_cast<int32_t>(stamp);
    buffer.initProcessIndex = processIndex;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_InitDataForProcess(stamp, process, processIndex);
}

void CInstInput::R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next)
{
    // With one link the bus passes straight through, and the source's own offsets serve; no map is
    // needed.
    if (m_links.size() == 1)
    {
        m_links.front()->R2L_BusAllocateOffsets(name, stamp, next);
        return;
    }
    if (m_links.empty())
        return;
    if (!m_pBusMap)
        m_pBusMap = new InputBusMap;
    // Must come before the names are gathered, or a second visit in the same pass would reserve
    // the slots again.
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &m_pBusMap->allocationStamp))
        return;
    std::vector<CString> names;
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        m_links[i]->R2L_BusAllocateOffsets(name, stamp, next);
        // The names of all links go into one list, so a name carried by two links may appear in it
        // twice.
        m_links[i]->R2L_BusGetNames(stamp, &names);
    }
    m_pBusMap->offsetBase = *next;
    *next += 32;
    // One 32-byte slot for each new name. If the links leave *next at 256, the base is 256, names
    // A and B get 288 and 320, and *next ends at 352. A name listed twice finds its first entry
    // and shares that slot.
    for (const CString& element : names)
        if (m_pBusMap->offsets.find(element) == m_pBusMap->offsets.end())
        {
            m_pBusMap->offsets[element] = *next;
            *next += 32;
        }
}

int CInstInput::R2L_BusGetOffset(CString name)
{
    if (m_links.empty())
        return 0;
    // Only a sum over several links has slots of its own. In other cases, and for a name the map
    // does not hold, the first link's source answers.
    if (m_links.size() > 1 && m_pBusMap)
    {
        auto found = m_pBusMap->offsets.find(name);
        if (found != m_pBusMap->offsets.end())
            return found->second;
    }
    return m_links.front()->R2L_BusGetOffset(name);
}

void CInstInput::R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code, int channel,
                                uint8_t* data, int* pos)
{
    if (m_links.size() == 1)
    {
        m_links.front()->R2L_BusCompile(name, stamp, code, channel, data, pos);
        return;
    }
    if (m_links.empty())
        return;
    // As in R2L_Compile, the sources emit their code before the sum that reads it.
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_BusCompile(name, stamp, code, channel, data, pos);
    if (!code)
        return;
    int offset = 0;
    if (m_pBusMap)
    {
        auto found = m_pBusMap->offsets.find(name);
        if (found != m_pBusMap->offsets.end())
            offset = found->second;
    }
    // The owner decides the type of the named signal, and that one type serves for all sources and
    // for the result, so the sum involves no conversion between kinds.
    const int type = m_pOwner ? m_pOwner->L2R_BusGetInputType(name, stamp, m_index) : 0;
    // A bus slot has 32 bytes, so there is no second half, and -1 stands in its place.
    AppendStreamSum(
        code, pos, m_links.size(),
        [&](size_t i) {
            return StreamSumSource{type, m_links[i]->R2L_BusGetOffset(name)};
        },
        type, offset, -1);
}

void CInstInput::R2L_BusInitData(CString name, uint32_t stamp, CSoundProcess* process, int lane)
{
    if (m_links.size() == 1)
    {
        m_links.front()->R2L_BusInitData(name, stamp, process, lane);
        return;
    }
    if (m_links.empty())
        return;
    if (!m_pBusMap)
        m_pBusMap = new InputBusMap;
    // The name belongs to the check because the signals of one bus are set up one by one under the
    // same stamp: A and then B both walk the links, and a repeated B returns.
    if (m_pBusMap->initStamp == static_cast<int32_t>(stamp) && m_pBusMap->initBusName == name)
        return;
    m_pBusMap->initStamp = static_cast<int32_t>(stamp);
    m_pBusMap->initBusName = name;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_BusInitData(name, stamp, process, lane);
}
