/*
 * Undoable edits of the links between schematic items: making, deleting and moving a link,
 * changing its place in an input's list, and changing its bend points. Apart from the bend point
 * edit, the actions store items and connector indices, so CloneForModule can build the same edit
 * for a module copy by mapping the items. A link taken out of the schematic stays alive as a
 * detached object that undo or redo can put back, and IsApplied tells the destructor whether the
 * action still owns it. Create, delete and move also record the link order around the edit and
 * restore it once the link is in or out.
 */
#include "editor/LinkActions.h"

#include "editor/CSchematicModifier.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CStateData.h"
#include "schematic/CLink.h"

namespace
{
// The components whose state a new link into them may overwrite: the edit boxes and the
// multi-line edit, whose text the link's value replaces.
bool KeepsTextSnapshot(int16_t typeId)
{
    return typeId == 11 || typeId == 29 || typeId == 88 || typeId == 406 || typeId == 236;
}
// After a step of a link action: each end that is a wireless component re-resolves its
// wireless links under its name, with the type its connector had before that step.
void RelinkWirelessEnds(const CSchematicItem& target, int targetTypeBeforeStep,
                        const CSchematicItem& source, int sourceTypeBeforeStep)
{
    if (target.GetWirelessType())
        target.RelinkWirelessAs(targetTypeBeforeStep, target.GetEditName());
    if (source.GetWirelessType())
        source.RelinkWirelessAs(sourceTypeBeforeStep, source.GetEditName());
}

// A receiver at the source sends its value again, a sender at the target is triggered again.
void RetriggerWirelessEnds(const CSchematicItem& source, const CSchematicItem& target)
{
    source.TriggerWirelessReceiver();
    target.TriggerWirelessSender();
}
} // namespace

// A connector of such a type makes the AffectsStreams answers below true.
bool IsStreamOrBusType(int type)
{
    return type == kConnectorTypeBus || IsConnectorTypeInClass(type, kTypeClassStream);
}

// ---- CActionCreateNewLink ----

CActionCreateNewLink::CActionCreateNewLink(CSchematicModifier* modifier,
                                           const CSchematicItem& source, int sourceIndex,
                                           const CSchematicItem& target, int targetInput, bool join,
                                           bool relativeOutput)
    : CAction(modifier, join), m_source(source), m_target(target), m_sourceIndex(sourceIndex),
      m_bRelativeOutput(relativeOutput ? 1 : 0), m_targetInput(targetInput)
{
    // The reads below need both items, so an action with an empty end keeps no types and no
    // snapshot.
    if (m_source.IsNone() || m_target.IsNone())
        return;
    // Read before the link exists, because UpdateWirelessNames later needs the types the
    // connectors had before the edit.
    m_targetTypeBefore = m_target.GetInputType(m_targetInput);
    m_sourceTypeBefore = m_source.GetConnectorType(SourceConnector());
    // Taken before DoEdit, while the target still has its own text; m_pTargetState owns the data.
    if (KeepsTextSnapshot(m_target.GetTypeId()))
        m_pTargetState.reset(m_target.m_pInst->GetData());
}

// m_pLink is set by an undo and cleared when the link goes back. An action destroyed while undone
// is therefore the link's last owner, whereas an applied one leaves it to the schematic.
CActionCreateNewLink::~CActionCreateNewLink()
{
    if (!IsApplied())
        delete m_pLink;
}

// A relative index counts from the first output: index 1 on a source with three inputs gives
// connector 1 + 3 = 4. The input count is read on each call rather than stored.
int CActionCreateNewLink::SourceConnector() const
{
    return m_sourceIndex + (m_bRelativeOutput ? m_source.GetInputCount() : 0);
}

void CActionCreateNewLink::DoEdit()
{
    // The order is recorded on both sides of the edit, so that undo and redo can each restore
    // their own.
    m_order.RecordBefore(LinkModuleOf(m_target));
    if (m_pLink)
    {
        // Applied live and taken back: the same link goes back rather than a second one.
        ReconnectLink(m_pLink);
        m_pLink = nullptr;
    }
    else
        m_source.CreateLink(SourceConnector(), m_target, m_targetInput, true);
    m_order.RecordAfter();
    m_targetTypeAfter = m_target.GetInputType(m_targetInput);
    m_sourceTypeAfter = m_source.GetConnectorType(SourceConnector());
}

// The link is found as the top one of the target input, not by a stored pointer, so it must be on
// top again when this runs.
void CActionCreateNewLink::UndoEdit()
{
    m_pLink = m_target.DisconnectTopInputLink(m_targetInput);
    m_order.RestoreBefore();
    // Comes after the disconnect, so that the link can no longer replace the text being restored.
    if (m_pTargetState && m_target.m_pInst)
        m_target.m_pInst->SetData(m_pTargetState.get());
}

void CActionCreateNewLink::RedoEdit()
{
    if (!m_pLink)
        return;
    ReconnectLink(m_pLink);
    // Hands ownership back to the schematic; a pointer left here would be deleted if the action
    // were later destroyed while not applied.
    m_pLink = nullptr;
    m_order.RestoreAfter();
}

// The copy reads its own types and snapshot from the mapped items in its constructor. The detached
// link is not passed on, so two actions never own the same one.
std::unique_ptr<CAction> CActionCreateNewLink::CloneForModule(const CSchematicItem& source,
                                                              const CSchematicItem& target) const
{
    return std::make_unique<CActionCreateNewLink>(
        m_pModifier, m_source.MapToModuleCopy(source, target), m_sourceIndex,
        m_target.MapToModuleCopy(source, target), m_targetInput, m_bJoin != 0,
        m_bRelativeOutput != 0);
}

bool CActionCreateNewLink::AffectsStreams() const
{
    const int connector = SourceConnector();
    // An index that does not name a valid input or output counts as affecting streams, and this is
    // tested before its type is asked for.
    return !m_target.IsValidInputIndex(m_targetInput) || !m_source.IsOutputIndex(connector) ||
           IsStreamOrBusType(m_source.GetConnectorType(connector)) ||
           IsStreamOrBusType(m_target.GetInputType(m_targetInput));
}

void CActionCreateNewLink::ReLinkStreams(bool, bool, bool)
{
    RetriggerWirelessEnds(m_source, m_target);
}

bool CActionCreateNewLink::UpdateWirelessNames(bool, bool, bool afterUndo)
{
    // The type wanted is the one from before the latest step. For an undo that is the type with
    // the link in place, so the After values are used.
    RelinkWirelessEnds(m_target, afterUndo ? m_targetTypeAfter : m_targetTypeBefore, m_source,
                       afterUndo ? m_sourceTypeAfter : m_sourceTypeBefore);
    return true;
}

// ---- CActionDeleteLink, CActionDeleteTopLink ----

CActionDeleteLink::CActionDeleteLink(CSchematicModifier* modifier, const CSchematicItem& source,
                                     int sourceIndex, const CSchematicItem& target, int targetInput)
    : CAction(modifier, false), m_source(source), m_target(target), m_sourceIndex(sourceIndex),
      m_targetInput(targetInput)
{
}

// Leaves the source empty for the top-link form; DoEdit fills it in from the link it detaches.
CActionDeleteLink::CActionDeleteLink(CSchematicModifier* modifier, const CSchematicItem& target,
                                     int targetInput)
    : CAction(modifier, false), m_target(target), m_targetInput(targetInput)
{
}

// The reverse of the create action: the link is detached while this action is applied, and back in
// the schematic after an undo.
CActionDeleteLink::~CActionDeleteLink()
{
    if (IsApplied())
        delete m_pLink;
}

// Must take the same link that EndsToDetach describes, so a subclass that overrides one needs to
// override the other to match.
CLink* CActionDeleteLink::Detach() const
{
    return m_target.DisconnectInputLinkFrom(m_targetInput, m_source, m_sourceIndex);
}

void CActionDeleteLink::DoEdit()
{
    m_order.RecordBefore(LinkModuleOf(m_target));
    // Has to run before Detach: the top-link form looks its source up through the link, which is
    // gone from the input afterwards.
    const LinkEnds before = EndsToDetach();
    m_targetTypeBefore = m_target.GetInputType(m_targetInput);
    m_sourceTypeBefore = before.m_source.GetConnectorType(before.m_nSourceIndex);
    m_pLink = Detach();
    // If no link was found, the source stays as it was and the null m_pLink makes undo and the
    // wireless steps do nothing.
    if (m_pLink)
    {
        // The ends of the link taken, as the top-link form only learns them here.
        const LinkEnds ends = CSchematicLink(m_pLink).GetEnds();
        m_source = ends.m_source;
        m_sourceIndex = ends.m_nSourceIndex;
    }
    m_order.RecordAfter();
    m_targetTypeAfter = m_target.GetInputType(m_targetInput);
    m_sourceTypeAfter = m_source.GetConnectorType(m_sourceIndex);
}

// m_pLink stays set after the reconnect, because the wireless steps that follow an undo test it.
// The destructor does not free it then, as the action is no longer applied.
void CActionDeleteLink::UndoEdit()
{
    if (!m_pLink)
        return;
    ReconnectLink(m_pLink);
    // Follows the reconnect, since this order was recorded while the link was still in place.
    m_order.RestoreBefore();
}

std::unique_ptr<CAction> CActionDeleteLink::CloneForModule(const CSchematicItem& source,
                                                           const CSchematicItem& target) const
{
    return std::make_unique<CActionDeleteLink>(
        m_pModifier, m_source.MapToModuleCopy(source, target), m_sourceIndex,
        m_target.MapToModuleCopy(source, target), m_targetInput);
}

bool CActionDeleteLink::AffectsStreams() const
{
    // Rests on the target input alone, which both forms know from the start; the top-link form has
    // no source until DoEdit.
    return !m_target.IsValidInputIndex(m_targetInput) ||
           IsStreamOrBusType(m_target.GetInputType(m_targetInput));
}

void CActionDeleteLink::ReLinkStreams(bool, bool, bool)
{
    if (m_pLink)
        RetriggerWirelessEnds(m_source, m_target);
}

bool CActionDeleteLink::UpdateWirelessNames(bool, bool, bool afterUndo)
{
    // Without a detached link nothing changed, and the source may still be empty.
    if (m_pLink)
        RelinkWirelessEnds(m_target, afterUndo ? m_targetTypeAfter : m_targetTypeBefore, m_source,
                           afterUndo ? m_sourceTypeAfter : m_sourceTypeBefore);
    return true;
}

LinkEnds CActionDeleteLink::EndsToDetach() const
{
    LinkEnds ends;
    ends.Init(m_source, m_sourceIndex, m_target, m_targetInput);
    return ends;
}

// Asks the input for its current top link on each call, so the answer is only useful before
// Detach.
LinkEnds CActionDeleteTopLink::EndsToDetach() const
{
    return m_target.GetTopInputLink(m_targetInput).GetEnds();
}

CActionDeleteTopLink::CActionDeleteTopLink(CSchematicModifier* modifier, const CSchematicItem& item,
                                           int input)
    : CActionDeleteLink(modifier, item, input)
{
}

CLink* CActionDeleteTopLink::Detach() const
{
    return m_target.DisconnectTopInputLink(m_targetInput);
}

// Passes on no source, as the copy learns its own from whatever link is on top of the mapped input
// when it is applied.
std::unique_ptr<CAction> CActionDeleteTopLink::CloneForModule(const CSchematicItem& source,
                                                              const CSchematicItem& target) const
{
    return std::make_unique<CActionDeleteTopLink>(
        m_pModifier, m_target.MapToModuleCopy(source, target), m_targetInput);
}

// ---- CActionMoveLink ----

CActionMoveLink::CActionMoveLink(CSchematicModifier* modifier, const CSchematicItem& a, int inputA,
                                 const CSchematicItem& b, int inputB)
    : CAction(modifier, false), m_a(a), m_inputA(inputA), m_b(b), m_inputB(inputB)
{
}

void CActionMoveLink::DoEdit()
{
    m_order.RecordBefore(LinkModuleOf(m_a));
    // m_moved remembers whether a link was really moved, so that undo does not pull an unrelated
    // link off m_b.
    m_moved = m_a.MoveTopLinkTo(m_inputA, m_b, m_inputB);
    m_order.RecordAfter();
}

void CActionMoveLink::UndoEdit()
{
    if (!m_moved)
        return;
    // Takes the top link of m_b, so the moved link must be on top there. The recorded order is
    // restored only after it is back at m_a.
    m_b.MoveTopLinkTo(m_inputB, m_a, m_inputA);
    m_order.RestoreBefore();
}

std::unique_ptr<CAction> CActionMoveLink::CloneForModule(const CSchematicItem& source,
                                                         const CSchematicItem& target) const
{
    return std::make_unique<CActionMoveLink>(m_pModifier, m_a.MapToModuleCopy(source, target),
                                             m_inputA, m_b.MapToModuleCopy(source, target),
                                             m_inputB);
}

bool CActionMoveLink::AffectsStreams() const
{
    // Either end is enough, since the move takes a link from one input and gives it to the other.
    return IsStreamOrBusType(m_a.GetInputType(m_inputA)) ||
           IsStreamOrBusType(m_b.GetInputType(m_inputB));
}

// Both ends are inputs, so each may be a wireless sender whose incoming value has changed; no
// receiver is triggered here.
void CActionMoveLink::ReLinkStreams(bool, bool, bool)
{
    m_a.TriggerWirelessSender();
    m_b.TriggerWirelessSender();
}

bool CActionMoveLink::UpdateWirelessNames(bool, bool, bool)
{
    // Both items may be wireless. Unlike create and delete, this action keeps no earlier connector
    // types and simply refreshes the links.
    for (const CSchematicItem* end : {&m_a, &m_b})
        if (end->GetWirelessType())
            end->UpdateWirelessLinks();
    return true;
}

// ---- CActionMoveLinkPos ----

CActionMoveLinkPos::CActionMoveLinkPos(CSchematicModifier* modifier, const CSchematicItem& item,
                                       int input, int from, int to)
    : CAction(modifier, false), m_item(item), m_input(input), m_from(from), m_to(to)
{
}

void CActionMoveLinkPos::DoEdit()
{
    m_item.MoveInputLink(m_input, m_from, m_to);
}

// Swaps the two places: a move from 0 to 2 is undone by a move from 2 to 0. No link is detached,
// so there is nothing to own or free.
void CActionMoveLinkPos::UndoEdit()
{
    m_item.MoveInputLink(m_input, m_to, m_from);
}

std::unique_ptr<CAction> CActionMoveLinkPos::CloneForModule(const CSchematicItem& source,
                                                            const CSchematicItem& target) const
{
    return std::make_unique<CActionMoveLinkPos>(m_pModifier, m_item.MapToModuleCopy(source, target),
                                                m_input, m_from, m_to);
}

bool CActionMoveLinkPos::AffectsStreams() const
{
    return IsStreamOrBusType(m_item.GetInputType(m_input));
}

// ---- CActionChangeLinkPoints ----

CActionChangeLinkPoints::CActionChangeLinkPoints(CSchematicModifier* modifier,
                                                 const CSchematicLink& link,
                                                 std::vector<Gdiplus::PointF> oldPoints,
                                                 std::vector<Gdiplus::PointF> newPoints)
    : CAction(modifier, false), m_link(link), m_old(std::move(oldPoints)),
      m_new(std::move(newPoints)), m_zoom(modifier ? modifier->GetZoom() : 1.0f)
{
}

// The points go in with the zoom stored at construction, not the current one, so undo and redo
// give the same shape after the user has zoomed.
void CActionChangeLinkPoints::DoEdit()
{
    if (m_link.m_pLink)
        m_link.SetBendPoints(m_new, m_zoom);
}

void CActionChangeLinkPoints::UndoEdit()
{
    if (m_link.m_pLink)
        m_link.SetBendPoints(m_old, m_zoom);
}

std::unique_ptr<CAction> CActionChangeLinkPoints::CloneForModule(const CSchematicItem& source,
                                                                 const CSchematicItem& target) const
{
    // A link pointer means nothing in the module copy, so the matching link is looked up by its
    // mapped ends and connector indices.
    const LinkEnds ends = m_link.GetEnds();
    const CSchematicItem mappedTo = ends.m_target.MapToModuleCopy(source, target);
    CLink* found = mappedTo.FindInputLinkFrom(
        ends.m_nTargetIndex, ends.m_source.MapToModuleCopy(source, target), ends.m_nSourceIndex);
    // The copy has no such link, so there is no edit to repeat; callers must expect null.
    if (!found)
        return nullptr;
    auto copy =
        std::make_unique<CActionChangeLinkPoints>(m_pModifier, CSchematicLink(found), m_old, m_new);
    // The constructor took the modifier's present zoom, but the point lists belong to the zoom of
    // this action.
    copy->m_zoom = m_zoom;
    return copy;
}
