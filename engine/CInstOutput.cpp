// The output connector: type and label, the ordered link list, pushes over the links (with the
// engine's fan-out depth), pulls to the owner with the type conversions, and the value slot
// that gives stream code the current value of an event output.
//
// Conversions, by the output's current type (the owner answers the pull of the same name
// unless noted; "word test": upper-cased text equal to TRUE, YES, T, Y or ON):
//
//   pull       String (1)        Float (2)          Int (3)    Trigger  Boolean  F/I/S arrays
//   (23/24/33) GetFloat   word ? 1 : strtod owner              int        0        1 / 0    element
//   count GetInt     word ? 1 : atol   +-0.00001, trunc   owner      0        1 / 0    count
//   (IntArray: owner's int) GetBoolean word               != 0 (NaN true)   != 0       false owner
//   non-empty (IntArray: owner) GetString  owner             %g / %.8g          %d         ""
//   True/False  one element per line
//
// Value (51) and every other type: the owner's answer of the same pull.
#include "engine/CInstOutput.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/CTimedEventBase.h"
#include "engine/EngineSettings.h"
#include "engine/LinkList.h"
#include "engine/StreamInitContext.h"
#include "engine/StreamTypeBatch.h"
#include "platform/text/Numbers.h"
#include "schematic/CLink.h"
#include "schematic/LinkHops.h"

#include <cmath>
#include <cstring>

namespace
{
// The output end's order byte; the input end keeps its own, so renumbering here leaves the order
// in the inputs alone.
constexpr link_list::OrderByte kOrder = &CLink::m_outputOrder;

// The board component whose "Unique..." outputs answer their own int whatever their type.
constexpr int kBoardTypeId = 1074;

// The exact format keeps enough digits to show small differences between floats: one third prints
// as 0.333333 with the short format and as 0.33333334 with the exact one.
const char* FloatFormat()
{
    return engine_settings::GetDisplayExactFloats() ? "%.8g" : "%g";
}

// A null array counts as empty, so the conversions below need no null test of their own.
template <class T> int ElementCount(const std::vector<T>* array)
{
    return array ? static_cast<int>(array->size()) : 0;
}
} // namespace

bool IsTrueWord(const CString& text)
{
    // Works on a copy because MakeUpper changes the string in place. The whole text must match:
    // "yes" and "On" hold, while " yes" with a blank and "1" do not.
    CString upper = text;
    upper.MakeUpper();
    return upper == "TRUE" || upper == "YES" || upper == "T" || upper == "Y" || upper == "ON";
}

CInstOutput::CInstOutput(CInst* owner, int16_t offsetX, int16_t offsetY)
    : CInstConnector(owner, offsetX, offsetY)
{
}

CInstOutput::~CInstOutput()
{
    // Each link leaves the list before it is deleted, so the list never holds a pointer to a dead
    // link, and every round makes it one shorter.
    while (!m_links.empty())
    {
        CLink* link = m_links.back();
        m_links.pop_back();
        link->SetOutputEnd(nullptr);
        link->DeleteFromOutputSide();
    }
    delete m_pValueSlot;
}

// ---- type, place, links ----

CString CInstOutput::GetLabel() const
{
    return LabelOrDefinition(true);
}

// Shared by both directions: it rises when a link is added or inserted at either end and when an
// output gets a value slot.
std::atomic<uint64_t> link_hops::g_connectorGains{0};

int CInstOutput::AddLink(CLink* link, bool renumberAll, bool sortByPosition)
{
    link_hops::CountConnectorGain();
    return link_list::Add(m_links, link, renumberAll, sortByPosition, kOrder);
}

bool CInstOutput::InsertLink(CLink* link)
{
    link_hops::CountConnectorGain();
    return link_list::Insert(m_links, link, kOrder);
}
void CInstOutput::RemoveLink(CLink* link)
{
    link_list::Remove(m_links, link, true, kOrder);
}
void CInstOutput::Renumber()
{
    link_list::Renumber(m_links, kOrder);
}

void CInstOutput::RemoveAllLinks()
{
    // The body unhooks the far ends only and takes nothing out of m_links itself, which is what
    // lets RestoreLinks hook the same links to their inputs again.
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->UnhookFromInput();
}

void CInstOutput::RestoreLinks()
{
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->RehookInput();
}

void CInstOutput::NotifyLinkChanged()
{
    if (!m_pOwner)
        return;
    // The owner hears of the change before any type update leaves, so that the update starts from
    // what the owner now knows.
    m_pOwner->OutputUnlinked(m_index);
    CSynth* engine = m_pOwner->GetSynth();
    // False marks an output in the batch. Without an engine there is no batch, and the update goes
    // out at once, as it does while a batch is flushing.
    if (StreamTypeBatch* batch = engine ? engine->GetStreamTypeBatch() : nullptr;
        batch && !batch->IsFlushing())
        batch->Defer(this, false);
    else
        SendStreamTypeUpdate();
}

void CInstOutput::SendStreamTypeUpdate()
{
    // Goes out over the links to the connected inputs, with a fresh stamp from the owner, which
    // must exist here.
    L2R_UpdateStreamType(m_pOwner->NewStamp());
}

int CInstOutput::GetLinkedInputType(uint32_t stamp)
{
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        // The first concrete type in link order wins: for template, float and int the answer is
        // float. Open types are passed over because they settle nothing.
        const int type = m_links[i]->GetEffectiveInputType(stamp);
        if (type != kConnectorTypeNone && type != kConnectorTypeTemplate)
            return type;
    }
    return 0;
}

void CInstOutput::DetachSoundProcess(CSoundProcess* process)
{
    // Compared first, since the output may have moved on to another process, whose pointer must
    // stay. Without this reset RefreshValueSlot would go on writing through a process that has let
    // go of the output.
    if (m_pValueSlot && m_pValueSlot->soundProcess == process)
        m_pValueSlot->soundProcess = nullptr;
}

// ---- the generated operations ----
// Every row of the table whose CInstOutput column is not CUSTOM or NONE: pulls to the owner
// with this output's index, pushes over the links.
#define KESTRUNE_CONNECTOR_OP(Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs, Base,    \
                              In, Out, ...)                                                        \
    KESTRUNE_OP_DEFINE_##Out(                                                                      \
        Ret, CInstOutput::Name, (KESTRUNE_OP_JOIN(Lead, Tail)), m_pOwner,                          \
        Name(KESTRUNE_OP_WITH_INDEX(LeadArgs, m_index, TailArgs)), m_links,                        \
        [&](CLink* each) { return each->Name(KESTRUNE_OP_JOIN(LeadArgs, TailArgs)); }, nullptr)
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

// ---- the hand-written pushes ----

namespace
{
// Every trigger that is not the quick single hop: a fan-out over two or more links, a guard
// at its limit, a wrong hint, a value slot. Out of line, so that the quick path keeps a short
// body with few registers to save.
[[gnu::noinline]] void TriggerFully(CInstOutput* output, uint32_t stamp)
{
    {
        // The fan-out depth is raised only when the trigger really splits, so a chain of single
        // links does not add to it. The inner block ends the scope before the value slot is
        // refreshed.
        FanOutScope fanOut(output->m_links.size() >= 2 && output->m_pOwner
                               ? output->m_pOwner->GetSynth()
                               : nullptr);
        // The links' guards and the steps to the inputs' components, inline: one body per hop.
        link_hops::EachTrigger(output, stamp);
    }
    // Only an output that has made its slot has one to refresh.
    if (output->m_pValueSlot && output->HasValueSlotType())
        output->RefreshValueSlot(stamp);
}
} // namespace

void CInstOutput::L2R_TriggerId(uint32_t stamp)
{
    // The hint lets the common case of one link go straight to the far component. The quick hop
    // has to report false before doing any work, since TriggerFully then sends the whole trigger.
    if (!link_hops::TryQuickTrigger(this, m_pFarOwnerHint, stamp)) [[unlikely]]
        TriggerFully(this, stamp);
}

void link_hops::TriggerOutput0Fully(CInst& component, uint32_t stamp)
{
    CInstOutput* const output = component.m_outputs.empty() ? nullptr : component.m_outputs.front();
    if (!output)
        return;
    // Renewed from the first link before the trigger runs, or cleared without links, so that the
    // next trigger of this component starts from a current hint.
    component.m_pOutput0FarOwnerHint =
        output->m_links.empty() ? nullptr : output->m_links.front()->m_pInputOwner;
    output->L2R_TriggerId(stamp);
}

// Finishes a trigger whose first link has already been served. It must therefore skip that link,
// and it must refresh the value slot just as TriggerFully does, after all links have been reached.
void link_hops::TriggerAfterFirstLink(CInstOutput* output, uint32_t stamp)
{
    EachLaterLink(output,
                  [stamp](CLink* link)
                  {
                      link->TriggerHop(stamp, link->m_pInputOwner);
                      return true;
                  });
    if (output->m_pValueSlot && output->HasValueSlotType())
        output->RefreshValueSlot(stamp);
}

void CInstOutput::T_Event(CTimedEventBase* event)
{
    // A single link gets the event untouched. Otherwise the event is told of the split and then of
    // each link before that link receives it, so the calls have to stay in this order.
    if (m_links.size() == 1)
        m_links.front()->T_Event(event);
    else
    {
        event->BeginFanOut();
        for (size_t i = 0; i < m_links.size(); ++i)
        {
            event->NextFanOutLink();
            m_links[i]->T_Event(event);
        }
    }
    // The slot is refreshed after the links have seen the event, and only for the value type; the
    // other slot types are refreshed by triggers.
    if (GetType() == kConnectorTypeValue && m_pOwner)
        RefreshValueSlot(m_pOwner->NewStamp());
}

void CInstOutput::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event)
{
    // Runs from the last link to the first, so the link added last gets the first chance to stop
    // the event. The test takes the old i and then lowers it: three links give 2, 1, 0, and an
    // empty list never enters the loop.
    for (size_t i = m_links.size(); i-- > 0;)
    {
        m_links[i]->L2R_MouseEvent(stamp, event);
        if (event && event->m_stop)
            break;
    }
}

MousePositionInfo* CInstOutput::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point)
{
    // The same order as L2R_MouseEvent, so the link that answers for a point is also the first to
    // receive an event there.
    for (size_t i = m_links.size(); i-- > 0;)
        if (MousePositionInfo* info = m_links[i]->L2R_GetMousePositionInfo(stamp, point))
            return info;
    return nullptr;
}

int CInstOutput::L2R_BusGetInputType(CString name, uint32_t stamp)
{
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        // Open types are skipped as in GetLinkedInputType; 0 means that no link could name a type
        // for this signal.
        const int type = m_links[i]->L2R_BusGetInputType(name, stamp);
        if (type != kConnectorTypeNone && type != kConnectorTypeTemplate)
            return type;
    }
    return 0;
}

void CInstOutput::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    if (IsConnectorTypeInClass(GetType(), kTypeClassStream))
        fan_out::Every(m_links,
                       [&](CLink* each) { each->L2R_GetPolyStreamEndPoints(stamp, points); });
}
void CInstOutput::L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points)
{
    if (GetType() == kConnectorTypeBus)
        fan_out::Every(m_links, [&](CLink* each)
                       { each->L2R_BusGetPolyStreamEndPoints(name, stamp, points); });
}

// ---- conversions ----

float CInstOutput::R2L_GetFloat(uint32_t stamp)
{
    if (!m_pOwner)
        return 0.0f;
    switch (GetType())
    {
    case kConnectorTypeString:
    {
        // Pulled once and kept, because the text is first tested as a word and then parsed: "on"
        // gives 1 and "2.5" gives 2.5.
        const CString text = m_pOwner->R2L_GetString(stamp, m_index);
        return IsTrueWord(text) ? 1.0f
                                : static_cast<float>(kestrune::ParseDoubleC(text.GetString()));
    }
    case kConnectorTypeFloat:
        return m_pOwner->R2L_GetFloat(stamp, m_index);
    case kConnectorTypeInt:
        // A float holds whole numbers exactly only up to 16777216, so 16777217 arrives as
        // 16777216.
        return static_cast<float>(m_pOwner->R2L_GetInt(stamp, m_index));
    // A trigger carries no value, so the owner is not even asked.
    case kConnectorTypeTrigger:
        return 0.0f;
    case kConnectorTypeBoolean:
        return m_pOwner->R2L_GetBoolean(stamp, m_index) ? 1.0f : 0.0f;
    case kConnectorTypeFloatArray:
        // An array becomes its length, not a sum or a first element: three elements give 3, and a
        // null array gives 0.
        return static_cast<float>(ElementCount(m_pOwner->R2L_GetFloatArray(stamp, m_index)));
    case kConnectorTypeIntArray:
        return static_cast<float>(ElementCount(m_pOwner->R2L_GetIntArray(stamp, m_index)));
    case kConnectorTypeStringArray:
        return static_cast<float>(ElementCount(m_pOwner->R2L_GetStringArray(stamp, m_index)));
    default:
        return m_pOwner->R2L_GetFloat(stamp, m_index);
    }
}

int CInstOutput::R2L_GetInt(uint32_t stamp)
{
    if (!m_pOwner)
        return 0;
    // Stands before the switch so that it overrides the conversion by type: even an output of
    // trigger type, which would answer 0 below, gives the owner's int here. The comparison is
    // case-sensitive.
    if (m_pOwner->GetTypeId() == kBoardTypeId && GetLabel().Left(6) == "Unique")
        return m_pOwner->R2L_GetInt(stamp, m_index);
    switch (GetType())
    {
    case kConnectorTypeString:
        if (IsTrueWord(m_pOwner->R2L_GetString(stamp, m_index)))
            return 1;
        return kestrune::Atol32(m_pOwner->R2L_GetString(stamp, m_index).GetString());
    case kConnectorTypeFloat:
    {
        // The nudge away from zero makes up for float error just below a whole number: 2.999995
        // becomes 3.000005 and gives 3, and -2.999995 gives -3, while 2.9999 still gives 2. It is
        // done in double so that the small term is not lost.
        const double value = m_pOwner->R2L_GetFloat(stamp, m_index);
        return TruncateToInt32(value >= 0.0 ? value + 0.00001 : value - 0.00001);
    }
    case kConnectorTypeTrigger:
        return 0;
    case kConnectorTypeBoolean:
        return m_pOwner->R2L_GetBoolean(stamp, m_index) ? 1 : 0;
    case kConnectorTypeFloatArray:
        return ElementCount(m_pOwner->R2L_GetFloatArray(stamp, m_index));
    case kConnectorTypeStringArray:
        return ElementCount(m_pOwner->R2L_GetStringArray(stamp, m_index));
    default:
        return m_pOwner->R2L_GetInt(stamp, m_index); // Int, IntArray, Value and the rest
    }
}

bool CInstOutput::R2L_GetBoolean(uint32_t stamp)
{
    if (!m_pOwner)
        return false;
    switch (GetType())
    {
    case kConnectorTypeString:
        return IsTrueWord(m_pOwner->R2L_GetString(stamp, m_index));
    case kConnectorTypeFloat:
        // There is no tolerance here: 0.000001 is true, although R2L_GetInt turns the same value
        // into 0.
        return m_pOwner->R2L_GetFloat(stamp, m_index) != 0.0f;
    case kConnectorTypeInt:
        return m_pOwner->R2L_GetInt(stamp, m_index) != 0;
    case kConnectorTypeTrigger:
        return false;
    case kConnectorTypeFloatArray:
        // The length decides, not the contents, so an array holding only zeros is true.
        return ElementCount(m_pOwner->R2L_GetFloatArray(stamp, m_index)) != 0;
    case kConnectorTypeStringArray:
        return ElementCount(m_pOwner->R2L_GetStringArray(stamp, m_index)) != 0;
    default:
        return m_pOwner->R2L_GetBoolean(stamp, m_index); // Boolean, IntArray, Value and the rest
    }
}

CString CInstOutput::R2L_GetString(uint32_t stamp)
{
    if (!m_pOwner)
        return CString();
    CString text;
    switch (GetType())
    {
    case kConnectorTypeFloat:
        text.Format(FloatFormat(), static_cast<double>(m_pOwner->R2L_GetFloat(stamp, m_index)));
        return text;
    case kConnectorTypeInt:
        text.Format("%d", m_pOwner->R2L_GetInt(stamp, m_index));
        return text;
    case kConnectorTypeTrigger:
        return text;
    case kConnectorTypeBoolean:
        return CString(m_pOwner->R2L_GetBoolean(stamp, m_index) ? "True" : "False");
    case kConnectorTypeFloatArray:
        // A null array gives the empty string, as an array without elements does.
        if (const std::vector<float>* array = m_pOwner->R2L_GetFloatArray(stamp, m_index))
        {
            // The format is built once for all elements. Each element ends its line, the last one
            // too, so two elements give two line ends.
            const CString format = CString(FloatFormat()) + "\r\n";
            for (float v : *array)
                text.AppendFormat(format.GetString(), static_cast<double>(v));
        }
        return text;
    case kConnectorTypeIntArray:
        if (const std::vector<int32_t>* array = m_pOwner->R2L_GetIntArray(stamp, m_index))
            for (int32_t v : *array)
                text.AppendFormat("%d\r\n", v);
        return text;
    case kConnectorTypeStringArray:
        if (const std::vector<CString>* array = m_pOwner->R2L_GetStringArray(stamp, m_index))
            for (const CString& v : *array)
                text += v + "\r\n";
        return text;
    default:
        return m_pOwner->R2L_GetString(stamp, m_index); // String, Value and the rest
    }
}

// ---- the hand-written pulls ----

void CInstOutput::R2L_SetInOutType(uint32_t stamp, int type)
{
    // An output without links does not pass the type on, so its owner is not retyped on behalf of
    // a connection that is not there.
    if (!m_links.empty() && m_pOwner)
        m_pOwner->R2L_SetInOutType(stamp, type, m_index);
}

void CInstOutput::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    // The counterpart of the input's walk: first back into the owner, then out over this output's
    // own links, so that sibling inputs fed by the same output are reached as well. The connectors
    // only hand the stamp on.
    if (!IsConnectorTypeInClass(GetType(), kTypeClassStream))
        return;
    if (m_pOwner)
        m_pOwner->R2L_GetPolyStreamEndPoints(stamp, points, m_index);
    L2R_GetPolyStreamEndPoints(stamp, points);
}

void CInstOutput::R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points)
{
    // Only a bus output can carry the named signal. The two directions are then walked as in the
    // stream version.
    if (GetType() != kConnectorTypeBus)
        return;
    if (m_pOwner)
        m_pOwner->R2L_BusGetPolyStreamEndPoints(name, stamp, points, m_index);
    L2R_BusGetPolyStreamEndPoints(name, stamp, points);
}

// ---- the value slot ----

bool CInstOutput::HasValueSlotType() const
{
    // These types hold a current value rather than a running signal, so the stream passes handle
    // them here with a slot in data memory; for all other types the passes go on to the owner.
    const int type = GetType();
    return type == kConnectorTypeFloat || type == kConnectorTypeInt ||
           type == kConnectorTypeBoolean || type == kConnectorTypeValue;
}

void CInstOutput::EnsureValueSlot()
{
    if (m_pValueSlot)
        return;
    m_pValueSlot = new ConnectorValueSlot;
    // Counted as a gain because a trigger must now also refresh the slot, which the quick single
    // hop does not do.
    link_hops::CountConnectorGain();
    // Stream code may read the value before the first trigger arrives, so it is pulled right away.
    // The slot pointer is already set by then, so a pull that leads back here returns at once
    // instead of making a second slot.
    m_pValueSlot->value = R2L_GetFloat(m_pOwner ? m_pOwner->NewStamp() : 0);
}

void CInstOutput::R2L_AllocateOffsets(uint32_t stamp, int* next)
{
    if (!HasValueSlotType())
    {
        if (m_pOwner)
            m_pOwner->R2L_AllocateOffsets(stamp, next, m_index);
        return;
    }
    EnsureValueSlot();
    // Several inputs may read this output; the first to arrive in a pass reserves the slot, and
    // the others share it.
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &m_pValueSlot->allocationStamp))
        return;
    m_pValueSlot->offset = *next;
    CSynth* engine = m_pOwner ? m_pOwner->GetSynth() : nullptr;
    // Noted only while the engine itself is allocating, so an allocation made at another time
    // moves the first offset and leaves this one as it was. RefreshValueSlot uses it for the value
    // receiver.
    if (engine && engine->IsAllocatingOffsets())
        m_pValueSlot->secondOffset = *next;
    *next += 16;
}

int CInstOutput::R2L_GetOffset()
{
    // Must make the same choice as R2L_AllocateOffsets, so that a reader gets the offset from
    // whoever reserved the space.
    if (!HasValueSlotType())
        return m_pOwner ? m_pOwner->R2L_GetOffset(m_index) : 0;
    EnsureValueSlot();
    return m_pValueSlot->offset;
}

void CInstOutput::R2L_InitData(uint32_t stamp, StreamInitContext* context)
{
    if (!HasValueSlotType())
    {
        if (m_pOwner)
            m_pOwner->R2L_InitData(stamp, context, m_index);
        return;
    }
    EnsureValueSlot();
    // Either stamp shows that this pass has been here already. Without the check an output read by
    // two inputs would be entered twice in the context's list.
    if (!context || m_pValueSlot->initStamp == static_cast<int32_t>(stamp) ||
        m_pValueSlot->initStamp == context->m_stamp)
        return;
    m_pValueSlot->initStamp = static_cast<int32_t>(stamp);
    context->m_valueOutputs.push_back(this);
    // Kept beyond this pass, because RefreshValueSlot later sends new values to it.
    m_pValueSlot->valueReceiver = context->m_pValueReceiver;
}

void CInstOutput::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int processIndex)
{
    if (!HasValueSlotType())
    {
        if (m_pOwner)
            m_pOwner->R2L_InitDataForProcess(stamp, process, processIndex, m_index);
        return;
    }
    // No slot is made here: an output that the earlier passes did not reach has no offset to write
    // to. The null test must come first, since the stamp lies in the slot.
    if (!m_pValueSlot ||
        !CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &m_pValueSlot->initStamp))
        return;
    m_pValueSlot->value = R2L_GetFloat(stamp);
    // Registration happens only on a change of process, so a further pass with the same process
    // does not add this output again.
    if (process != m_pValueSlot->soundProcess)
    {
        m_pValueSlot->soundProcess = process;
        if (process)
        {
            process->AddValueOutput(this);
            // The process may not have its data memory yet; the output is then only registered,
            // and the value waits in the slot.
            if (process->GetDataMemory())
                WriteValueTo(process->GetDataMemory(), false);
        }
    }
}

void CInstOutput::RefreshValueSlot(uint32_t stamp)
{
    if (!m_pValueSlot || !m_pOwner)
        return;
    CSynth* engine = m_pOwner->GetSynth();
    if (!engine)
        return;
    // Pulled through the conversions above, so the slot holds a float whatever the type: a true
    // boolean is stored as 1 and the int 7 as 7.
    m_pValueSlot->value = R2L_GetFloat(stamp);
    if (m_pValueSlot->soundProcess && m_pValueSlot->soundProcess->GetDataMemory())
        WriteValueTo(m_pValueSlot->soundProcess->GetDataMemory(), false);
    // An offset of 0 means that none was noted. The receiver is not owned by the slot and may be
    // gone by now, so the engine has to confirm the pointer before it is used.
    if (m_pValueSlot->secondOffset > 0 && m_pValueSlot->valueReceiver &&
        engine->IsLiveValueReceiver(m_pValueSlot->valueReceiver))
        m_pValueSlot->valueReceiver->SetValue(m_pValueSlot->secondOffset, m_pValueSlot->value);
}

void CInstOutput::WriteValueTo(void* data, bool second) const
{
    if (!m_pValueSlot || !data)
        return;
    auto* slot =
        static_cast<uint8_t*>(data) + (second ? m_pValueSlot->secondOffset : m_pValueSlot->offset);
    // Stream code works on four lanes at a time, so the value is repeated in each: 0.5 at offset
    // 256 fills bytes 256 to 271 with four copies. This is the 16 bytes that R2L_AllocateOffsets
    // reserves.
    const float lanes[4] = {m_pValueSlot->value, m_pValueSlot->value, m_pValueSlot->value,
                            m_pValueSlot->value};
    // Copied as bytes, so the untyped data block is never accessed through a float pointer and the
    // offset needs no particular alignment here.
    std::memcpy(slot, lanes, sizeof lanes);
}
