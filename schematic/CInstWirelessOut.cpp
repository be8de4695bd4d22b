// The wireless sender: construction and registration with the engine, its payload and the
// receiver paths, the receiver list (resolution, insertion, ordering of View receivers), the
// pushes it hands to its receivers (the generated ones with the receiver's, in
// CInstWirelessIn.cpp) and the stream typing of its input.
#include "schematic/CInstWirelessOut.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "engine/GeometryGeneration.h"
#include "gui/DrawingFunctions.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CArchive.h"
#include "platform/msgbox/MessageSink.h"
#include "resources/StringResources.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CLink.h"
#include "schematic/CSchematicItem.h"
#include "schematic/WirelessTyping.h"

#include <algorithm>

// Draws two nested arcs and a dot, mirrored for the two ends: the sender's arcs bulge to the
// right, the receiver's to the left. The colour is light green when paired, grey otherwise.
void DrawWirelessGlyph(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom, bool sender,
                       bool paired)
{
    using Gdiplus::RectF;
    if (!g)
        return;
    const Gdiplus::Color colour(paired ? 0xFF96FF96 : 0xFF8C8C8C);
    Gdiplus::Pen pen(colour, 0.2f * zoom);
    Gdiplus::SolidBrush brush(colour);
    const RectF b =
        ScaleRect(RectF(pos.X + (sender ? 5.5f : -0.5f), pos.Y + 0.25f, 1, 1.5f), zoom, true);
    g->DrawArc(&pen, b, sender ? 280.0f : 100.0f, 160.0f);
    const float cw = 0.5f * b.Width;
    const float ch = 0.6f * b.Height;
    // The inner arc's box is half as wide and 0.6 as high as the outer one, centred vertically
    // because 0.2 + 0.6 + 0.2 = 1. With b 10 wide, a sender's box starts 10 - 5 - 4 = 1 from b's
    // left edge and a receiver's starts at 4.
    const RectF c(sender ? b.X + b.Width - cw - 0.4f * b.Width : b.X + 0.4f * b.Width,
                  b.Y + 0.2f * b.Height, cw, ch);
    g->DrawArc(&pen, c, sender ? 275.0f : 95.0f, 170.0f);
    const float d = 0.3f * c.Height;
    const float dotX = sender ? c.X + c.Width - d - 0.24f * b.Width : c.X + 0.24f * b.Width;
    g->FillEllipse(&brush, dotX, c.Y + 0.35f * c.Height, d, d);
}

// An id other than the parent-level one is handed to the base as kTypeId, while m_loadTypeId keeps
// the id as it came. LoadBinData needs that to know a legacy record, which carries no payload.
CInstWirelessOut::CInstWirelessOut(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId == kParentLevelTypeId ? kParentLevelTypeId : kTypeId),
            engine, parent, x, y),
      m_loadTypeId(static_cast<int16_t>(typeId))
{
    // Without the catalogue's description the sender makes its template input itself.
    if (m_inputs.empty())
        AppendInput(kConnectorTypeTemplate, 0, 3);
    if (const int legacy = wireless::LegacyFixedType(typeId))
    {
        // The qualified call sets the type alone. The class's own SetInputType would also derive
        // the flags from the type and start a typing pass.
        CInst::SetInputType(0, legacy);
        m_streamFlags = kBoundaryFixedType;
    }
    // The engine is reached through the parent, so the list entry can always be taken back.
    if (engine && engine == GetSynth())
        JoinEngineList();
    RegisterWithParentModule();
}

// During engine shutdown the destructor touches neither the lists nor the receivers. Otherwise all
// three references to this sender, held by the engine, the parent module and the receivers, have
// to be taken back here or they would dangle.
CInstWirelessOut::~CInstWirelessOut()
{
    if (IsEngineShuttingDown())
        return;
    LeaveEngineList();
    UnregisterFromParentModule();
    DisconnectAll();
}

CString CInstWirelessOut::GetName()
{
    return LoadResourceString(IsParentLevel() ? 26227 : 26228);
}
CString CInstWirelessOut::GetHelp()
{
    return LoadResourceString(IsParentLevel() ? 26225 : 26226);
}

// ---- the payload ----

void CInstWirelessOut::LoadBinData(CArchive& ar, int16_t version)
{
    // The constructor has already set the type and flags of a legacy id; reading here would eat
    // bytes of the next record.
    if (wireless::LegacyFixedType(m_loadTypeId))
        return;
    const int type = TranslateBoundaryType(ar.ReadValue<int32_t>());
    m_streamFlags = wireless::NormaliseFlags(ar.ReadValue<uint8_t>(), version);
    // The base setter keeps the flags just read; the override would replace them with those
    // derived from the type.
    CInst::SetInputType(0, type);
    if (version >= 101)
        ReadReceiverPaths(ar);
    if (GetSynth() && IsFixedMonoPoly())
        QueueForAfterLoad();
}

// Writes type, flags and paths without looking at m_loadTypeId, so a sender that came in under a
// legacy id gets a full payload too.
void CInstWirelessOut::SaveBinData(CArchive& ar)
{
    ar << static_cast<int32_t>(GetConnectorType()) << m_streamFlags;
    WriteReceiverPaths(ar);
}

// Reads a count, then for each path its length and elements. Each path is kept with its length in
// element 0, because ResolveItemPath gets a bare pointer and no size. The values 2, 1, 7, 2, 3, 4
// become the paths {1, 7} and {2, 3, 4}.
void CInstWirelessOut::ReadReceiverPaths(CArchive& ar)
{
    const int32_t count = ar.ReadValue<int32_t>();
    auto paths = std::make_unique<std::vector<std::vector<int32_t>>>();
    if (count > 0)
    {
        // Each path takes at least the four bytes of its length, so this checks the count against
        // the archive before memory is reserved for it. The product is formed in 64 bits and
        // cannot overflow.
        ar.RequireBytes(4ull * static_cast<uint64_t>(count));
        paths->reserve(static_cast<size_t>(count));
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t n = ar.ReadValue<int32_t>();
        // A length of zero is what WriteReceiverPaths stores for a receiver it could not locate;
        // such an entry is dropped.
        if (n <= 0)
            continue;
        ar.RequireBytes(4ull * static_cast<uint64_t>(n));
        std::vector<int32_t> path(static_cast<size_t>(n) + 1);
        path[0] = n;
        for (int32_t k = 1; k <= n; ++k)
            path[static_cast<size_t>(k)] = ar.ReadValue<int32_t>();
        paths->push_back(std::move(path));
    }
    // Set even when no path was read. An empty list tells ResolveSavedPaths that the sender had no
    // receivers, whereas a null pointer makes it search for matching ones.
    m_savedPaths = std::move(paths);
}

void CInstWirelessOut::WriteReceiverPaths(CArchive& ar)
{
    // The paths are relative to the search root, the same root that ResolveSavedPaths starts from;
    // the two must stay in step.
    const CSchematicItem root(GetSearchRoot());
    ar << static_cast<int32_t>(m_receivers.size());
    std::vector<int32_t> path;
    for (CInstWirelessIn* receiver : m_receivers)
    {
        // A receiver without a path still writes a length, zero, since the count already written
        // includes it.
        if (!CSchematicItem(receiver).BuildPathTo(root, path))
            path.clear();
        ar << static_cast<int32_t>(path.size());
        for (int32_t element : path)
            ar << element;
    }
}

// ---- life ----

void CInstWirelessOut::JoinEngineList()
{
    if (CSynth* engine = GetSynth())
        engine->AddWirelessOut(this);
}

void CInstWirelessOut::LeaveEngineList()
{
    if (CSynth* engine = GetSynth())
        engine->RemoveWirelessOut(this);
}

// Gives up the receivers as well as the engine's list entry. RegisterWithSynth restores only the
// entry, so after a Detach and Reattach the receiver list stays empty until receivers are added
// again.
void CInstWirelessOut::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    LeaveEngineList();
    DisconnectAll();
}

void CInstWirelessOut::RegisterWithSynth()
{
    JoinEngineList();
}

void CInstWirelessOut::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstWirelessOut::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

CInst* CInstWirelessOut::Clone(CInstCustom* module)
{
    CInst* copy = CInst::Clone(module);
    if (!copy)
        return nullptr;
    // The copied paths name the original's receivers; the copy finds its own.
    if (auto* sender = dynamic_cast<CInstWirelessOut*>(copy))
        sender->m_savedPaths.reset();
    // A sender whose type is not fixed took it from its link, so the copy starts again as
    // Template. For a fixed stream the virtual setter is used instead, which also derives the
    // copy's flags afresh.
    if (!(m_streamFlags & kBoundaryFixedType))
        copy->CInst::SetInputType(0, kConnectorTypeTemplate);
    else if (const int stream = BoundaryStreamTypeFor(m_streamFlags))
        copy->SetInputType(0, stream);
    return copy;
}

void CInstWirelessOut::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    CInst::DrawAt(g, pos, zoom);
    DrawWirelessGlyph(g, pos, zoom, true, !m_receivers.empty());
}

// ---- matching and the receiver list ----

CInstCustom* CInstWirelessOut::GetSearchRoot() const
{
    // A parent-level sender searches one module higher than its own. The result is null when there
    // is no such module, and callers must allow for that.
    CInstCustom* root = m_pParent;
    if (root && IsParentLevel())
        root = root->GetParent();
    return root;
}

int CInstWirelessOut::GetConnectorType() const
{
    return m_inputs.empty() ? 0 : m_inputs[0]->GetType();
}

bool CInstWirelessOut::Matches(int connectorType, const CString& caption) const
{
    return wireless::SameConnector(GetConnectorType(), m_caption, connectorType, caption);
}

bool CInstWirelessOut::MatchesSender(const CInstWirelessOut* other) const
{
    return other && Matches(other->GetConnectorType(), other->m_caption);
}

bool CInstWirelessOut::MatchesReceiver(const CInstWirelessIn* receiver) const
{
    return receiver && Matches(receiver->GetConnectorType(), receiver->m_caption);
}

// Changes only this side. The caller has to add the sender to the receiver's list, as
// ResolveReceivers does for the new ones.
bool CInstWirelessOut::AddReceiverIfMatching(CInstWirelessIn* receiver)
{
    if (!MatchesReceiver(receiver))
        return false;
    m_receivers.push_back(receiver);
    return true;
}

// Collects the receivers afresh and tells only those whose state changed. If the list was A, B and
// the search finds B, C, then B is left alone, C gets AddSender and A gets RemoveSender.
void CInstWirelessOut::ResolveReceivers()
{
    CInstCustom* root = GetSearchRoot();
    if (!root)
    {
        DisconnectAll();
        return;
    }
    std::vector<CInstWirelessIn*> previous;
    previous.swap(m_receivers);
    CollectWirelessReceivers(root, this);
    for (CInstWirelessIn* receiver : m_receivers)
    {
        auto found = std::find(previous.begin(), previous.end(), receiver);
        // Striking out a kept receiver spares it both calls. AddSender appends even when the
        // sender is listed already, so calling it again would make the sender count twice in the
        // receiver's sums.
        if (found != previous.end())
            previous.erase(found);
        else
            receiver->AddSender(this);
    }
    // What remains in previous was not found again. The new list is complete by now, which matters
    // because RemoveSender can trigger the components behind the receiver.
    for (CInstWirelessIn* lost : previous)
        lost->RemoveSender(this);
    if (GetConnectorType() == kConnectorTypeView)
    {
        // Equal orders keep the sequence in which they were collected. Orders 20000, 1, 0 are
        // sorted to 0, 1, 20000 and renumbered 0, 1, 2, so a receiver still at its initial order
        // goes to the end.
        std::stable_sort(m_receivers.begin(), m_receivers.end(),
                         [](const CInstWirelessIn* a, const CInstWirelessIn* b)
                         { return a->m_order < b->m_order; });
        RenumberReceivers();
    }
}

void CInstWirelessOut::ResolveSavedPaths()
{
    if (!m_savedPaths)
    {
        ResolveReceivers();
        return;
    }
    // Moving the paths out makes them good for one use; a later call finds null and searches by
    // type and caption.
    const std::unique_ptr<std::vector<std::vector<int32_t>>> paths = std::move(m_savedPaths);
    CInstCustom* root = GetSearchRoot();
    bool failed = false;
    for (const std::vector<int32_t>& path : *paths)
    {
        CSchematicItem found;
        if (root && ResolveItemPath(&found, CSchematicItem(root), path.data()))
        {
            CInst* c = found.GetInst();
            if (c->IsWirelessIn() && found.GetTypeId() == CInstWirelessIn::kTypeId)
            {
                auto* receiver = static_cast<CInstWirelessIn*>(c);
                // The path alone decides here, with no match test on the sender's side; AddSender
                // makes its own unless a schematic is being loaded. When every path resolves, the
                // saved order stands as it is, neither sorted nor renumbered.
                m_receivers.push_back(receiver);
                receiver->AddSender(this);
                continue;
            }
            CString text;
            text.Format(" - Type=%d, Path:", found.GetTypeId());
            kestrune::ShowMessage(CString("Error: loading wireless - found non wireless in") +
                                  text + ModulePathText(c->GetParent(), root, "[noname]") +
                                  c->m_caption);
        }
        else if (!m_caption.IsEmpty())
        {
            CString text;
            text.Format("Error: loading wireless - could not find wireless input for %s",
                        static_cast<const char*>(ModulePathText(m_pParent, root, "") + m_caption));
            kestrune::ShowMessage(text);
        }
        else
            kestrune::ShowMessage("Error: loading wireless - could not find wireless input");
        // The first path that fails ends the loop, so at most one message appears per sender.
        failed = true;
        break;
    }
    // The receivers linked before the failure are still in m_receivers. The search compares
    // against them, so those found again are not linked twice and the others are released.
    if (failed)
        ResolveReceivers();
}

bool CInstWirelessOut::InsertReceiver(CInstWirelessIn* receiver, int16_t order)
{
    if (!MatchesReceiver(receiver))
        return false;
    // A negative order counts as 0, and one at or past the end appends. With three receivers,
    // order 1 inserts before the second and 20000 goes last. The receivers' own m_order values are
    // not changed.
    const size_t at = static_cast<size_t>(std::max<int16_t>(order, 0));
    if (at < m_receivers.size())
        m_receivers.insert(m_receivers.begin() + static_cast<long>(at), receiver);
    else
        m_receivers.push_back(receiver);
    return true;
}

// Takes out one occurrence and does not tell the receiver.
void CInstWirelessOut::RemoveReceiver(CInstWirelessIn* receiver)
{
    auto found = std::find(m_receivers.begin(), m_receivers.end(), receiver);
    if (found != m_receivers.end())
        m_receivers.erase(found);
}

void CInstWirelessOut::DisconnectAll()
{
    std::vector<CInstWirelessIn*> receivers;
    // The member is emptied first, because RemoveSender can set off pushes while the loop runs;
    // these then meet an empty list and not the one being walked.
    receivers.swap(m_receivers);
    for (CInstWirelessIn* receiver : receivers)
        receiver->RemoveSender(this);
}

// While a panel is being built, receivers made during panel building are left out: of five
// receivers with two such, the result is 3. At other times all are counted.
int CInstWirelessOut::CountReceivers() const
{
    CSynth* engine = m_pParent ? m_pParent->m_pSynth : nullptr;
    if (!engine || !engine->GetEngineState()->m_panelBuilding)
        return static_cast<int>(m_receivers.size());
    return static_cast<int>(std::count_if(m_receivers.begin(), m_receivers.end(),
                                          [](const CInstWirelessIn* r)
                                          { return !r->m_panelBuilt; }));
}

void CInstWirelessOut::AppendReceivers(std::vector<CInstWirelessIn*>& out) const
{
    out.insert(out.end(), m_receivers.begin(), m_receivers.end());
}

void CInstWirelessOut::MoveReceiver(CInstWirelessIn* receiver, int16_t newIndex)
{
    const int n = static_cast<int>(m_receivers.size());
    // Both the old and the new position must lie in 0 to n - 1, so a receiver that has not been
    // renumbered yet, say with order 20000, is not moved.
    if (!receiver || n <= 1 || newIndex == receiver->m_order || newIndex >= n || newIndex < 0 ||
        receiver->m_order < 0 || receiver->m_order >= n)
        return;
    auto found = std::find(m_receivers.begin(), m_receivers.end(), receiver);
    if (found == m_receivers.end())
        return;
    const bool toEnd = receiver->m_order == n - 2 && newIndex == n - 1;
    // newIndex is the position after the removal. Moving A to 2 in A, B, C, D leaves B, C, D and
    // then gives B, C, A, D. As newIndex is at most n - 1, the size left after the removal, the
    // insertion stays in range.
    m_receivers.erase(found);
    if (toEnd)
        m_receivers.push_back(receiver);
    else
        m_receivers.insert(m_receivers.begin() + newIndex, receiver);
    RenumberReceivers();
}

// Makes m_order equal the list index again. MoveReceiver, IsFirstReceiver and IsLastReceiver read
// m_order and not the list, so they depend on this.
void CInstWirelessOut::RenumberReceivers()
{
    for (size_t i = 0; i < m_receivers.size(); ++i)
        m_receivers[i]->m_order = static_cast<int16_t>(i);
}

bool CInstWirelessOut::IsFirstReceiver(const CInstWirelessIn* receiver) const
{
    return receiver->m_order == 0;
}

bool CInstWirelessOut::IsLastReceiver(const CInstWirelessIn* receiver) const
{
    return receiver->m_order + 1 == static_cast<int>(m_receivers.size());
}

// ---- stream typing ----

bool CInstWirelessOut::IsFixedMonoPolyFloat() const
{
    return IsPendingStream(m_streamFlags, GetConnectorType(), kBoundaryFloatStream,
                           kTypeClassFloatMonoPoly);
}
bool CInstWirelessOut::IsFixedMonoPolyBoolean() const
{
    return IsPendingStream(m_streamFlags, GetConnectorType(), kBoundaryBoolStream,
                           kTypeClassBoolMonoPoly);
}
bool CInstWirelessOut::IsFixedMonoPolyDouble() const
{
    return IsPendingStream(m_streamFlags, GetConnectorType(), kBoundaryDoubleStream,
                           kTypeClassDoubleMonoPoly);
}

// With no flags set the input still counts as Template, even after InputUnlinked has given it the
// concrete type of its source.
bool CInstWirelessOut::IsInputTemplate(int i)
{
    return CInst::IsInputTemplate(i) || m_streamFlags == 0;
}
bool CInstWirelessOut::IsInputStream(int i)
{
    return CInst::IsInputStream(i) ||
           wireless::IsFloatStreamFlagged(m_streamFlags, GetConnectorType());
}
bool CInstWirelessOut::IsInputBoolStream(int i)
{
    return CInst::IsInputBoolStream(i) ||
           wireless::IsBoolStreamFlagged(m_streamFlags, GetConnectorType());
}
bool CInstWirelessOut::IsInputDoubleStream(int i)
{
    return CInst::IsInputDoubleStream(i) ||
           wireless::IsDoubleStreamFlagged(m_streamFlags, GetConnectorType());
}

std::vector<int> CInstWirelessOut::GetInputTypeChoices(int inIndex)
{
    return inIndex == 0 ? GetConnectorTypeChoices() : std::vector<int>{};
}

void CInstWirelessOut::SetInputType(int inIndex, int type)
{
    // The flags are replaced before the checks below, which read them. Code that must keep the
    // flags calls CInst::SetInputType instead.
    m_streamFlags = BoundaryFlagsForType(type);
    CInst::SetInputType(inIndex, type);
    if (IsConnectorTypeInClass(type, kTypeClassPlainStream))
    {
        const uint32_t stamp = NewStamp();
        // A plain stream type is settled and is announced to the right through the receivers'
        // outputs. A type still open between mono and poly goes left instead, to ask the source.
        for (size_t i = 0; i < m_receivers.size(); ++i)
            m_receivers[i]->m_outputs[0]->L2R_UpdateStreamType(stamp);
    }
    else if (IsFixedMonoPoly() && !m_inputs.empty())
        m_inputs[0]->R2L_SetInOutType(NewStamp(), type);
}

void CInstWirelessOut::L2R_UpdateStreamType(uint32_t stamp, int)
{
    if (IsFixedMonoPoly())
    {
        // While mono or poly is open, the sender asks its source and passes nothing on.
        // Remembering the incoming stamp limits this to one question per pass, so a pass that
        // comes round again ends here.
        if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
            m_inputs[0]->R2L_SetInOutType(NewStamp(), GetConnectorType());
        return;
    }
    for (size_t i = 0; i < m_receivers.size(); ++i)
        m_receivers[i]->m_outputs[0]->L2R_UpdateStreamType(stamp);
}

// A type arriving from the right is taken only if the sender belongs to a stream family. It is set
// on the input directly, leaving m_streamFlags alone, and travels on to the source under the same
// stamp.
void CInstWirelessOut::R2L_SetInOutType(uint32_t stamp, int type, int)
{
    if (m_inputs.empty() ||
        wireless::FamilyOf(m_streamFlags, GetConnectorType()) == wireless::kNoFamily)
        return;
    m_inputs[0]->SetType(type);
    m_inputs[0]->R2L_SetInOutType(stamp, type);
}

void CInstWirelessOut::ReLinkStreamInputs()
{
    // The fresh stamp differs from the remembered one, so the check in L2R_UpdateStreamType lets
    // this pass through.
    if (GetSynth() && IsFixedMonoPoly())
        L2R_UpdateStreamType(NewStamp(), 0);
}

void CInstWirelessOut::ReLinkStreamInputsGuarded()
{
    const int type = GetConnectorType();
    CSynth* engine = GetSynth();
    // Streams, View, Trigger and Preset get no trigger from here. This return comes before
    // HoldRedraws, so each hold is matched by its release below.
    if (m_receivers.empty() || IsConnectorTypeInClass(type, kTypeClassStream) ||
        type == kConnectorTypeView || type == kConnectorTypeTrigger || type == kConnectorTypePreset)
        return;
    if (engine)
        engine->HoldRedraws();
    const uint32_t stamp = NewStamp();
    for (size_t i = 0; i < m_receivers.size(); ++i)
        m_receivers[i]->m_outputs[0]->L2R_TriggerId(stamp);
    if (engine)
        engine->ReleaseRedraws();
}

// Handles both outcomes: with a link left, an unfixed input follows the source of the first one;
// with none left, it returns to Template.
void CInstWirelessOut::InputUnlinked(int)
{
    CInstInput* input = m_inputs[0];
    const bool linked = input->GetLinkCount() > 0;
    if (m_streamFlags == 0 && linked)
    {
        const CInstOutput* source = input->GetLink(0)->m_pOutput;
        const int type = source ? source->GetType() : kConnectorTypeNone;
        // The base setter leaves the flags at 0, so the adopted type remains provisional and can
        // change with the next source.
        if (type != kConnectorTypeNone && type != kConnectorTypeTemplate)
            CInst::SetInputType(0, type);
    }
    if (!linked && input->GetType() != kConnectorTypeTemplate &&
        !(m_streamFlags & kBoundaryFixedType))
        CInst::SetInputType(0, kConnectorTypeTemplate);
    if (linked && m_caption.IsEmpty())
        if (const CInstOutput* source = input->GetLink(0)->m_pOutput; source && source->m_pOwner)
        {
            const int other = source->m_pOwner->GetTypeId();
            if (other == 1192 || other == 400)
            {
                // Only an empty caption is filled in, so a name already given is kept. The caption
                // is part of what receivers are matched by.
                m_caption = "Properties";
                GeometryGeneration::Note();
            }
        }
}

// ---- pushes handed to the receivers ----

void CInstWirelessOut::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int)
{
    // Goes from the last receiver to the first. The second bounds check is needed because handling
    // the event may shorten the list: if the call for index 2 leaves one receiver, index 1 is
    // skipped and 0 still served.
    for (size_t i = m_receivers.size(); i-- > 0;)
        if (i < m_receivers.size())
            m_receivers[i]->m_outputs[0]->L2R_MouseEvent(stamp, event);
}

MousePositionInfo* CInstWirelessOut::L2R_GetMousePositionInfo(uint32_t stamp,
                                                              Gdiplus::PointF* point, int)
{
    // The first receiver to answer, counted from the end, wins and the rest are not asked. Null
    // means that none had an answer.
    for (size_t i = m_receivers.size(); i-- > 0;)
        if (i < m_receivers.size())
            if (MousePositionInfo* info =
                    m_receivers[i]->m_outputs[0]->L2R_GetMousePositionInfo(stamp, point))
                return info;
    return nullptr;
}

void CInstWirelessOut::L2R_GetWirelessOuts(int stamp, CInstList* outs, int)
{
    // The sender reports itself and does not hand the request on. The stamp keeps it from being
    // listed twice in one pass; without a list, m_lastStamp stays untouched. That field also
    // serves L2R_UpdateStreamType, so both need stamps from distinct passes.
    if (outs && SetIntIfChanged(stamp, &m_lastStamp))
        outs->push_back(this);
}
