// Links: wiring and unwiring, the recursion guards, mouse capture, the poly end-point filter,
// forwarding to the far end and the LinkRecord.
#include "schematic/CLink.h"

#include "engine/CEngineState.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/GeometryGeneration.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLinkPoints.h"
#include "schematic/CModuleContents.h"
#include "schematic/LinkHops.h"
#include "schematic/QuietTriggerBatch.h"

namespace
{
// A pair with both coordinates at this value stands for kFlagEndSentinel in a link record. It lies
// below the accepted range of InStoredRange, so it cannot be mistaken for a point that would be
// kept.
constexpr int16_t kEndSentinel = -999;
constexpr int16_t kMaxStoredCoordinate = 1020;

// Both bounds belong to the range: 0 and 1020 pass, -1 and 1021 fail. LoadBin drops the whole
// point when either coordinate fails.
bool InStoredRange(int16_t v)
{
    return v >= 0 && v <= kMaxStoredCoordinate;
}
} // namespace

CLink::CLink(CInstCustom* module) : m_pParentInstCustom(module)
{
    // A missing module is reported but the link is still built, so the methods below test
    // m_pParentInstCustom before they use it.
    if (!module)
        kestrune::ShowMessage("CLink::CLink>pParentInstCustom==NULL");
}

CLink::~CLink()
{
    // Frees the points and nothing else. The link must already be out of the connectors' and the
    // module's lists, or they keep a dangling pointer.
    delete m_pPoints;
}

// ---- life and wiring ----

// Setting an end only marks the copies old: the next hop renews them. Reading both ends here
// would reach a far connector that may be gone, as when a detached component (held by an undo
// step) outlives the component it was linked to and then lets go of its own ends.
void CLink::SetInputEnd(CInstInput* input)
{
    m_pInput = input;
    // The owner is cached beside the end so that a hop can be handed it directly, as L2R_TriggerId
    // does. The two must change together.
    m_pInputOwner = input ? input->m_pOwner : nullptr;
    m_endCopiesAt = 0;
    GeometryGeneration::Note();
    QuietTriggerBatch::NoteLinked(this);
}

void CLink::SetOutputEnd(CInstOutput* output)
{
    m_pOutput = output;
    m_pOutputOwner = output ? output->m_pOwner : nullptr;
    m_endCopiesAt = 0;
    GeometryGeneration::Note();
    QuietTriggerBatch::NoteLinked(this);
}

// Takes the byte-sized copies the quick hops work from; a missing end gives 0. The copies count as
// current only when both owners exist and neither recursion flag is set. Otherwise the stamp stays
// 0, so a link at its recursion limit keeps taking the full hop, where the flags are looked at.
void CLink::RenewEndCopies()
{
    const uint64_t now = CInstConnector::EditCount();
    m_inputIndexCopy = m_pInput ? uint8_t(m_pInput->m_index) : uint8_t(0);
    m_outputIndexCopy = m_pOutput ? uint8_t(m_pOutput->m_index) : uint8_t(0);
    m_outputTypeCopy = m_pOutput ? static_cast<uint8_t>(m_pOutput->GetType()) : uint8_t(0);
    // An owner is there only with its end (SetInputEnd, SetOutputEnd).
    const bool quiet =
        m_pInputOwner && m_pOutputOwner && !(m_flags & (kFlagTriggerLimit | kFlagPullLimit));
    m_endCopiesAt = quiet ? now : 0;
}

// Leaves the old output before joining the new one. Null just unwires and counts as success. When
// the new output refuses the link (negative order), the end becomes null and the former connection
// is not restored.
bool CLink::SetOutput(CInstOutput* output)
{
    if (m_pOutput)
        m_pOutput->RemoveLink(this);
    SetOutputEnd(output);
    if (!output)
        return true;
    const int order = output->AddLink(this, true, false);
    if (order < 0)
    {
        SetOutputEnd(nullptr);
        return false;
    }
    // The position in the output's list is kept as one byte, the width it has in the link record.
    m_outputOrder = static_cast<uint8_t>(order);
    return true;
}

// Mirror of SetOutput. A refusal clears the input end only, so a caller that has already set the
// output must undo that itself.
bool CLink::SetInput(CInstInput* input)
{
    if (m_pInput)
        m_pInput->RemoveLink(this);
    SetInputEnd(input);
    if (!input)
        return true;
    const int order = input->AddLink(this, true, false);
    if (order < 0)
    {
        SetInputEnd(nullptr);
        return false;
    }
    m_inputOrder = static_cast<uint8_t>(order);
    return true;
}

// Touches the module's list only; both ends stay wired. Without a module or its contents it does
// nothing.
void CLink::RemoveFromModule()
{
    if (m_pParentInstCustom && m_pParentInstCustom->m_pContents)
        m_pParentInstCustom->m_pContents->RemoveLink(this);
}

void CLink::AddToModule()
{
    if (m_pParentInstCustom && m_pParentInstCustom->m_pContents)
        m_pParentInstCustom->m_pContents->AddLink(this);
}

// Works from the end pointers, not from list membership, so the ends can still be told after the
// link has left their lists.
void CLink::NotifyEnds()
{
    if (m_pOutput)
        m_pOutput->NotifyLinkChanged();
    if (m_pInput)
        m_pInput->NotifyLinkChanged();
}

// Takes the link out of all three lists but does not clear its end pointers here, which is what
// lets Reconnect put it back. With notify false the ends hear nothing and the recursion follow-up
// below is skipped too.
void CLink::Disconnect(bool notify)
{
    if (m_pOutput)
        m_pOutput->RemoveLink(this);
    if (m_pInput)
        m_pInput->RemoveLink(this);
    RemoveFromModule();
    m_flags |= kFlagOutputDropped | kFlagInputDropped;
    if (!notify)
        return;
    NotifyEnds();
    // Removing a link that had reached a recursion limit may have opened the loop. Both former
    // ends are therefore run once more, a trigger into the input and a string pull from the output
    // whose answer is dropped, before the module's warning is cleared.
    if ((m_flags & (kFlagTriggerLimit | kFlagPullLimit)) && m_pParentInstCustom)
    {
        CInst* owner = m_pInput ? m_pInput->m_pOwner : (m_pOutput ? m_pOutput->m_pOwner : nullptr);
        // One fresh stamp serves both calls. It comes from the input's owner, else the output's
        // owner, else the module.
        const uint32_t stamp = owner ? owner->NewStamp() : m_pParentInstCustom->NewStamp();
        Cross<void>(m_pInput, [&](CInstInput* end) { end->L2R_TriggerId(stamp); });
        Cross<CString>(m_pOutput, [&](CInstOutput* end) { return end->R2L_GetString(stamp); });
        m_pParentInstCustom->ClearRecursionWarning();
    }
}

// Undoes Disconnect. It uses InsertLink rather than AddLink and assigns no new order here.
// Disconnect leaves the recursion flags set, so the warning is raised again for a link that still
// carries one.
void CLink::Reconnect()
{
    QuietTriggerBatch::NoteLinked(this);
    if (m_pOutput)
        m_pOutput->InsertLink(this);
    if (m_pInput)
        m_pInput->InsertLink(this);
    AddToModule();
    m_flags &= static_cast<uint8_t>(~(kFlagOutputDropped | kFlagInputDropped));
    NotifyEnds();
    if ((m_flags & (kFlagTriggerLimit | kFlagPullLimit)) && m_pParentInstCustom)
        SetRecursionWarning(m_pParentInstCustom);
}

void CLink::UnhookFromOutput()
{
    if (m_pOutput)
        m_pOutput->RemoveLink(this);
    RemoveFromModule();
    // Records that the link has left the output's list while the input still holds it.
    // RemoveEverywhere tests this flag so as not to remove the link from the output a second time.
    m_flags |= kFlagInputDropped;
    NotifyEnds();
}

void CLink::UnhookFromInput()
{
    if (m_pInput)
        m_pInput->RemoveLink(this);
    RemoveFromModule();
    // The counterpart flag: the link has left the input's list, and DeleteFromOutputSide then
    // skips that removal.
    m_flags |= kFlagOutputDropped;
    NotifyEnds();
}

void CLink::RehookOutput()
{
    QuietTriggerBatch::NoteLinked(this);
    if (m_pOutput)
        m_pOutput->InsertLink(this);
    // Either flag means the link is out of the module's list. After Disconnect, which sets both,
    // RehookOutput adds the link and clears both flags; a following RehookInput finds none and so
    // does not add it twice.
    if (m_flags & (kFlagOutputDropped | kFlagInputDropped))
        AddToModule();
    m_flags &= static_cast<uint8_t>(~(kFlagOutputDropped | kFlagInputDropped));
    NotifyEnds();
}

void CLink::RehookInput()
{
    QuietTriggerBatch::NoteLinked(this);
    if (m_pInput)
        m_pInput->InsertLink(this);
    if (m_flags & (kFlagOutputDropped | kFlagInputDropped))
        AddToModule();
    m_flags &= static_cast<uint8_t>(~(kFlagOutputDropped | kFlagInputDropped));
    NotifyEnds();
}

// Leaves the output, unless UnhookFromOutput already did that, then the module, and deletes the
// link. The input's list is not touched here. The pointer is dead on return, even when the missing
// module was reported.
void CLink::RemoveEverywhere()
{
    if (m_pOutput && !(m_flags & kFlagInputDropped))
        m_pOutput->RemoveLink(this);
    if (m_pParentInstCustom)
        RemoveFromModule();
    else
        kestrune::ShowMessage("CLink::RemoveEverywhere>m_pParentInstCustom==NULL");
    delete this;
}

// Leaves the input, unless UnhookFromInput already did that, and the module, then deletes the
// link. The output's list is left to the caller, who must not use the link afterwards.
void CLink::DeleteFromOutputSide()
{
    if (m_pInput && !(m_flags & kFlagOutputDropped))
        m_pInput->RemoveLink(this);
    RemoveFromModule();
    delete this;
}

void CLink::ChangeRecursionFlag(uint8_t flag, bool on)
{
    if (on)
    {
        m_flags |= flag;
        QuietTriggerBatch::NoteLinked(this);
    }
    else
        m_flags &= static_cast<uint8_t>(~flag);
    // The quick hops test no flag: they see the copies as old until the next full hop renews
    // them with the flags as they are then.
    m_endCopiesAt = 0;
    // Without a module the flag has still changed; only the warning is skipped.
    if (!m_pParentInstCustom)
        return;
    if (on)
        SetRecursionWarning(m_pParentInstCustom);
    else
        m_pParentInstCustom->ClearRecursionWarning();
}

// Returns the value passed in, not the former state of the flag.
bool CLink::SetRecursionFlag(bool on, bool pullSide)
{
    UpdateRecursionFlag(pullSide ? kFlagPullLimit : kFlagTriggerLimit, on);
    return on;
}

// Looks at the two components directly at the ends, not at the modules around them. An end that is
// not wired counts as not excluded.
bool CLink::TouchesExcludedModule() const
{
    for (CInst* end :
         {m_pInput ? m_pInput->m_pOwner : nullptr, m_pOutput ? m_pOutput->m_pOwner : nullptr})
        if (end && end->IsModule() && static_cast<CInstCustom*>(end)->m_excludedFromExport)
            return true;
    return false;
}

int CLink::GetOutputType() const
{
    return m_pOutput ? m_pOutput->GetType() : 0;
}

int CLink::GetEffectiveInputType(uint32_t stamp) const
{
    return m_pInput ? m_pInput->GetEffectiveType(stamp) : 0;
}

// ---- the LinkRecord ----

void CLink::LoadBin(CArchive& ar, int16_t version)
{
    // An exported program keeps no points, yet their bytes must still be read, because the fields
    // after them are found by position alone.
    const bool keepsPoints = !IsExportedRunMode();
    if (version > 1 || (m_pParentInstCustom && m_pParentInstCustom->m_version >= 3))
    {
        const uint8_t count = ar.ReadValue<uint8_t>();
        for (int i = 0; i < count; ++i)
        {
            int16_t x;
            int16_t y;
            bool store;
            // From version 126 a coordinate is a signed 16-bit value. Before that it is one byte,
            // 0 to 255, which is within the stored range, so no check is needed.
            if (version >= 126)
            {
                x = ar.ReadValue<int16_t>();
                y = ar.ReadValue<int16_t>();
                // The marker is included in the count: a count of 3 can mean two points and the
                // marker. It sets the flag and is not kept as a point.
                if (x == kEndSentinel && y == kEndSentinel)
                {
                    m_flags |= kFlagEndSentinel;
                    continue;
                }
                store = InStoredRange(x) && InStoredRange(y);
            }
            else
            {
                x = ar.ReadValue<uint8_t>();
                y = ar.ReadValue<uint8_t>();
                store = true;
            }
            if (!store || !keepsPoints)
                continue;
            if (!m_pPoints)
                m_pPoints = new CLinkPoints;
            m_pPoints->AddPoint(x, y);
        }
    }
    else
        ar.ReadValue<uint16_t>();

    // The reading order must match SaveBin. Positions are signed because SaveBin writes -1 for an
    // end without an owner, which the range check below rejects.
    const int16_t sourcePosition = ar.ReadValue<int16_t>();
    const uint8_t outputIndex = ar.ReadValue<uint8_t>();
    const int16_t destinationPosition = ar.ReadValue<int16_t>();
    const uint8_t inputIndex = ar.ReadValue<uint8_t>();
    if (version > 61)
    {
        m_outputOrder = ar.ReadValue<uint8_t>();
        m_inputOrder = ar.ReadValue<uint8_t>();
    }

    CModuleContents* contents = m_pParentInstCustom ? m_pParentInstCustom->m_pContents : nullptr;
    const int count = contents ? contents->GetComponentCount() : 0;
    // With 5 components, positions 0 to 4 pass. Without contents the count is 0, so each position
    // fails here and contents cannot be null further down.
    if (sourcePosition < 0 || sourcePosition >= count || destinationPosition < 0 ||
        destinationPosition >= count)
    {
        CString text;
        text.Format("A link of the module \"%s\" names a component that the module does not hold; "
                    "it was left out.",
                    m_pParentInstCustom ? m_pParentInstCustom->m_caption.GetString() : "");
        kestrune::ShowMessage(text);
        return;
    }
    CInst* source = contents->GetComponent(sourcePosition);
    CInst* destination = contents->GetComponent(destinationPosition);
    if (!source)
    {
        CString text;
        text.Format("CLink::LoadBin> pStart==NULL startArrayPosition=%d", sourcePosition);
        kestrune::ShowMessage(text);
        return;
    }
    if (!destination)
    {
        CString text;
        text.Format("CLink::LoadBin> pEnd==NULL startCaption=%s endArrayPosition=%d",
                    source->m_caption.GetString(), destinationPosition);
        kestrune::ShowMessage(text);
        return;
    }
    CInstOutput* output = source->GetLinkOutput(static_cast<int16_t>(outputIndex));
    CInstInput* input = destination->GetLinkInput(static_cast<int16_t>(inputIndex));
    // An index the component does not have drops the link without a message, and this method sets
    // neither end.
    if (!output || !input || inputIndex >= destination->GetInputCount() ||
        outputIndex >= source->GetOutputCount())
        return;
    // Records up to version 61 carry no orders, so there is nothing to sort by. The results of
    // AddLink are tested for refusal only and do not replace the orders just read.
    const bool sort = version > 61;
    if (output->AddLink(this, false, sort) < 0)
        return;
    if (input->AddLink(this, false, sort) < 0)
    {
        // Rolls back the first half, so that the output does not hold a link the input refused.
        output->RemoveLink(this);
        return;
    }
    // The ends are set once both lists have accepted the link; each earlier return skips this.
    SetOutputEnd(output);
    SetInputEnd(input);
}

void CLink::SaveBin(CArchive& ar)
{
    // A link lacking an end writes no byte at all, not even a point count.
    if (!m_pInput || !m_pOutput)
        return;
    const int stored = m_pPoints ? m_pPoints->GetPointCount() : 0;
    // The count is one byte: a link with 255 points has no room for the end sentinel, which
    // only straightens the drawing, so the points win.
    const bool sentinel = (m_flags & kFlagEndSentinel) != 0 && stored < CLinkPoints::kMaxPoints;
    // Four points and the marker give a count of 5, and five coordinate pairs follow, the marker
    // last. LoadBin reads this layout as version 126 or later.
    ar << static_cast<uint8_t>(stored + (sentinel ? 1 : 0));
    for (int i = 0; i < stored; ++i)
        ar << m_pPoints->GetX(i) << m_pPoints->GetY(i);
    if (sentinel)
        ar << kEndSentinel << kEndSentinel;
    ar << static_cast<int16_t>(m_pOutput->m_pOwner ? m_pOutput->m_pOwner->m_index : -1);
    ar << m_pOutput->m_index;
    ar << static_cast<int16_t>(m_pInput->m_pOwner ? m_pInput->m_pOwner->m_index : -1);
    ar << m_pInput->m_index;
    ar << m_outputOrder << m_inputOrder;
}

// ---- the generated operations ----
// Every row of the table whose CLink column is PLAIN: a push on to the input end, a pull on to
// the output end, through the bounded hop.
#define KESTRUNE_CONNECTOR_OP(Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs, Base,    \
                              In, Out, Link, ...)                                                  \
    KESTRUNE_OP_IF_PLAIN_##Link(Ret CLink::Name(KESTRUNE_OP_JOIN(Lead, Tail)) {                    \
        return Hop<Ret>(KESTRUNE_OP_SELECT_##Kind(m_pInput, m_pOutput), [&](auto* end)             \
                        { return end->Name(KESTRUNE_OP_JOIN(LeadArgs, TailArgs)); });              \
    })
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

// ---- guarded calls ----

CInst* link_hops::RenewFarOwnerHint(CInstConnector* near, CInst* owner)
{
    // Returns the owner as well, so a caller can store the hint and use the owner in one
    // expression. near must not be null.
    near->m_pFarOwnerHint = owner;
    return owner;
}

void CLink::L2R_TriggerId(uint32_t stamp)
{
    TriggerHop(stamp, m_pInputOwner);
}

// Pulls an array through a link that may be part of a loop. Say the limit is 10 and the margin 2,
// and each pull re-enters once: entries at depth 0 to 11 cross, the one at 12 is refused and the
// depth stands at 13. The ten levels below the limit give theirs back, so 3 is left at the
// outermost pull and the flag goes on. Without a loop the depth returns to 0 and the flag goes
// off.
template <class T, class Pull> T* CLink::GuardedArrayPull(Pull pull)
{
    if (!m_pOutput)
        return nullptr;
    const int b = m_pullDepth;
    m_pullDepth = static_cast<int16_t>(b + 1);
    const int32_t limit = GetLinkRecursionLimit();
    T* answer = nullptr;
    // A refused pull answers null, as does a link without an output, so callers must expect a null
    // array.
    if (b < limit + GetLinkRecursionMargin())
    {
        answer = Cross<T*>(m_pOutput, pull);
        // Only pulls below the limit give their level back: the depth left over at the
        // outermost pull tells that a nested pull went as deep as the limit.
        if (b < limit)
            --m_pullDepth;
    }
    // A nested pull must not judge the leftover depth, since the outer levels have not given
    // theirs back yet.
    if (b != 0)
        return answer;
    UpdateRecursionFlag(kFlagPullLimit, m_pullDepth > 0);
    // A leftover depth would make the next outermost pull look nested: it would return above, and
    // the flag would not be updated again.
    m_pullDepth = 0;
    return answer;
}

bool CLink::R2L_GetBoolean(uint32_t stamp)
{
    // The single-value pulls go through link_hops with the cached output owner; the array pulls
    // below use GuardedArrayPull instead.
    return link_hops::PullBoolean(this, stamp, m_pOutputOwner);
}
float CLink::R2L_GetFloat(uint32_t stamp)
{
    return link_hops::PullFloat(this, stamp, m_pOutputOwner);
}
int CLink::R2L_GetInt(uint32_t stamp)
{
    return link_hops::PullInt(this, stamp, m_pOutputOwner);
}
CString CLink::R2L_GetString(uint32_t stamp)
{
    return link_hops::PullString(this, stamp, m_pOutputOwner);
}
std::vector<float>* CLink::R2L_GetFloatArray(uint32_t stamp)
{
    return GuardedArrayPull<std::vector<float>>([stamp](CInstOutput* o)
                                                { return o->R2L_GetFloatArray(stamp); });
}
std::vector<int32_t>* CLink::R2L_GetIntArray(uint32_t stamp)
{
    return GuardedArrayPull<std::vector<int32_t>>([stamp](CInstOutput* o)
                                                  { return o->R2L_GetIntArray(stamp); });
}
std::vector<CString>* CLink::R2L_GetStringArray(uint32_t stamp)
{
    return GuardedArrayPull<std::vector<CString>>([stamp](CInstOutput* o)
                                                  { return o->R2L_GetStringArray(stamp); });
}

// ---- mouse capture and the poly end-point filter ----

void CLink::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event)
{
    if (!m_pInput || !event)
        return;
    // Captured moves and the release pass only through links marked by R2L_SetMouseCapture, so
    // they follow the path on which the capture was requested.
    if (event->m_kind == kMouseCaptureRelease || event->m_kind == kMouseCapturedMove)
    {
        if (!(m_flags & kFlagMouseCapture))
            return;
    }
    else if (event->m_kind == kMouseLeftDown)
        m_flags &= static_cast<uint8_t>(~kFlagMouseCapture);
    Hop<void>(m_pInput, [&](CInstInput* end) { end->L2R_MouseEvent(stamp, event); });
}

void CLink::R2L_SetMouseCapture(uint32_t stamp, CLink*)
{
    // Each link passed on the way to the source marks itself and hands itself on in place of the
    // link it was given, whose parameter is unused.
    m_flags |= kFlagMouseCapture;
    Hop<void>(m_pOutput, [&](CInstOutput* end) { end->R2L_SetMouseCapture(stamp, this); });
}

void CLink::R2L_ClearMouseCapture(uint32_t stamp)
{
    // Once unmarked, this link lets no more captured moves or releases through until a new capture
    // request passes it.
    m_flags &= static_cast<uint8_t>(~kFlagMouseCapture);
    Hop<void>(m_pOutput, [&](CInstOutput* end) { end->R2L_ClearMouseCapture(stamp); });
}

void CLink::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    // A link already visited with this stamp stops the pass, which ends loops and keeps one pass
    // from crossing the same link twice.
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastPassStamp))
        return;
    Hop<void>(m_pInput, [&](CInstInput* end) { end->L2R_GetPolyStreamEndPoints(stamp, points); });
}

void CLink::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    // Both directions share m_lastPassStamp, so a pass towards the outputs needs a stamp other
    // than that of a preceding pass towards the inputs, or it stops here.
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastPassStamp))
        return;
    Hop<void>(m_pOutput, [&](CInstOutput* end) { end->R2L_GetPolyStreamEndPoints(stamp, points); });
}
