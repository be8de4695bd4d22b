// The wireless receiver: its payload and order, registration with its senders, the pulls it
// hands to the senders' inputs (combined when there are several), the stream compile passes
// through it and the stream typing of its output; and the generated forwards of the pair (the
// sender's pushes too).
#include "schematic/CInstWirelessIn.h"

#include "code/asm/StreamCodeBuffer.h"
#include "engine/ArraySums.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/GeometryGeneration.h"
#include "engine/StreamSum.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"
#include "schematic/BoundaryPayload.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstWirelessOut.h"
#include "schematic/CLink.h"
#include "schematic/WirelessTyping.h"

#include <algorithm>

namespace
{
// Answers what is asked of output 0 from input 0 of the senders in m_senders, as if a link ran
// between them. Senders hold the matching m_receivers lists, which the registration methods keep
// in step. With one sender, stream and bus calls go straight through; with several, the receiver
// reserves slots of its own and emits code that sums the senders into them. Offsets must therefore
// be allocated before code is compiled or an offset is asked for. Stamps keep repeated visits from
// doing the work twice, and m_streamFlags with the output's type decides the stream typing.
constexpr int kStreamSlotBytes = 64;
constexpr int kBusSlotBytes = 32;
} // namespace

// The base class is given kTypeId whatever id was asked for. The requested id stays in
// m_loadTypeId, because LoadBinData needs it to tell whether a payload follows.
CInstWirelessIn::CInstWirelessIn(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(kTypeId, engine, parent, x, y), m_loadTypeId(static_cast<int16_t>(typeId))
{
    // Without the catalogue's description the receiver makes its template output itself.
    if (m_outputs.empty())
        AppendOutput(kConnectorTypeTemplate, 7, 3);
    // A legacy id implies its connector type, which counts as fixed. The base class's
    // SetOutputType is named explicitly, since this class's own version would recompute the flags
    // and start typing passes.
    if (const int legacy = wireless::LegacyFixedType(typeId))
    {
        CInst::SetOutputType(0, legacy);
        m_streamFlags = kBoundaryFixedType;
    }
    if (engine)
        m_panelBuilt = engine->GetEngineState()->m_panelBuilding;
    RegisterWithParentModule();
}

CInstWirelessIn::~CInstWirelessIn()
{
    // While the engine shuts down, neither the senders nor the parent module are touched.
    if (IsEngineShuttingDown())
        return;
    for (CInstWirelessOut* sender : m_senders)
        if (IsLiveSender(sender))
            std::erase(sender->m_receivers, this);
    UnregisterFromParentModule();
}

CString CInstWirelessIn::GetName()
{
    return LoadResourceString(26224);
}
CString CInstWirelessIn::GetHelp()
{
    return LoadResourceString(26223);
}

// ---- the payload ----

void CInstWirelessIn::LoadBinData(CArchive& ar, int16_t version)
{
    // A receiver loaded under a legacy id reads nothing: its type was set in the constructor, and
    // taking bytes here would shift the archive for whatever is read next.
    if (!wireless::LegacyFixedType(m_loadTypeId))
    {
        const int type = TranslateBoundaryType(ar.ReadValue<uint8_t>());
        m_streamFlags = wireless::NormaliseFlags(ar.ReadValue<uint8_t>(), version);
        CInst::SetOutputType(0, type);
        if (version >= 58)
            ar >> m_order;
    }
    // Pasted or inserted receivers sort behind the View receivers already in place.
    CSynth* engine = GetSynth();
    if (engine && !engine->IsLoadingPlugin())
        m_order = static_cast<int16_t>(m_order + 10000);
}

void CInstWirelessIn::SaveBinData(CArchive& ar)
{
    // The fields go out in the order LoadBinData reads them: type, flags, order. A receiver that
    // came from a legacy id writes them too.
    ar << static_cast<uint8_t>(GetConnectorType()) << m_streamFlags << m_order;
}

CInst* CInstWirelessIn::Clone(CInstCustom* module)
{
    CInst* copy = CInst::Clone(module);
    auto* receiver = dynamic_cast<CInstWirelessIn*>(copy);
    if (!receiver)
        return copy;
    // A type that isn't fixed came from the original's surroundings, so the copy starts as a
    // template again. A fixed float stream goes through this class's SetOutputType instead, which
    // also sets the flags anew.
    if (!(m_streamFlags & kBoundaryFixedType))
        receiver->CInst::SetOutputType(0, kConnectorTypeTemplate);
    else if (wireless::IsFloatStreamFlagged(m_streamFlags, GetConnectorType()))
        receiver->SetOutputType(0, kConnectorTypeStream);
    receiver->m_order = static_cast<int16_t>(receiver->m_order + 30000);
    return copy;
}

// ---- life ----

// A detached receiver keeps its senders for its return, and such a sender may be deleted
// meanwhile: only senders still registered with the engine are touched. A sender that is
// detached itself has let go of its receivers and finds them again when it comes back.
bool CInstWirelessIn::IsLiveSender(const CInstWirelessOut* sender) const
{
    // With no parent or no engine there is no list to ask, and the sender counts as live.
    CSynth* engine = m_pParent ? m_pParent->m_pSynth : nullptr;
    return !engine || engine->IsWirelessOutListed(sender);
}

// The senders drop this receiver from their lists, but m_senders isn't cleared here:
// RegisterWithSynth uses it to enter the receiver again.
void CInstWirelessIn::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    for (CInstWirelessOut* sender : m_senders)
        if (IsLiveSender(sender))
            sender->RemoveReceiver(this);
}

void CInstWirelessIn::RegisterWithSynth()
{
    // Senders that have left the engine's list must go first, because the loop below calls every
    // one that remains. m_order is passed along to place the receiver in the sender's list.
    std::erase_if(m_senders, [this](CInstWirelessOut* sender) { return !IsLiveSender(sender); });
    for (CInstWirelessOut* sender : m_senders)
        sender->InsertReceiver(this, m_order);
}

void CInstWirelessIn::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstWirelessIn::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

void CInstWirelessIn::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    CInst::DrawAt(g, pos, zoom);
    // The last argument tells the glyph whether at least one sender is connected.
    DrawWirelessGlyph(g, pos, zoom, false, !m_senders.empty());
}

// ---- matching and the sender list ----

int CInstWirelessIn::GetConnectorType() const
{
    return m_outputs.empty() ? 0 : m_outputs[0]->GetType();
}

bool CInstWirelessIn::Matches(int connectorType, const CString& caption) const
{
    return wireless::SameConnector(GetConnectorType(), m_caption, connectorType, caption);
}

bool CInstWirelessIn::MatchesSender(const CInstWirelessOut* sender) const
{
    return sender && Matches(sender->GetConnectorType(), sender->m_caption);
}

// While a plugin loads, a sender is taken without comparing type and caption; at other times both
// must match or the call returns false. Duplicates aren't looked for, so the caller must not add a
// sender twice: it would be pulled and summed twice.
bool CInstWirelessIn::AddSender(CInstWirelessOut* sender)
{
    CSynth* engine = GetSynth();
    if (!(engine && engine->IsLoadingPlugin()) && !MatchesSender(sender))
        return false;
    m_senders.push_back(sender);
    return true;
}

void CInstWirelessIn::RemoveSender(CInstWirelessOut* sender)
{
    // The sender has to be out of the list before the output fires, since components that pull in
    // response would otherwise still reach it.
    std::erase(m_senders, sender);
    if (m_outputs[0]->GetLinkCount() > 0 && GetSynth() && !IsEngineShuttingDown())
        m_outputs[0]->L2R_TriggerId(NewStamp());
}

void CInstWirelessIn::CopySenders(std::vector<CInstWirelessOut*>* out) const
{
    // Appends to the caller's list; entries already there stay.
    out->insert(out->end(), m_senders.begin(), m_senders.end());
}

InputSumBuffer& CInstWirelessIn::EnsureSumBuffer()
{
    if (!m_sumBuffer)
        m_sumBuffer = std::make_unique<InputSumBuffer>();
    return *m_sumBuffer;
}

CInstInput* CInstWirelessIn::SenderInput(size_t i) const
{
    // There is no range check: callers keep i below m_senders.size(), and the sender must have an
    // input 0.
    return m_senders[i]->m_inputs[0];
}

// ---- stream typing ----

bool CInstWirelessIn::IsOutputTemplate(int i)
{
    // Flags of 0 mark a type that is still open, so the output counts as a template even after
    // OutputUnlinked gave it the type of a linked input.
    return CInst::IsOutputTemplate(i) || m_streamFlags == 0;
}
bool CInstWirelessIn::IsOutputStream(int i)
{
    return CInst::IsOutputStream(i) ||
           wireless::IsFloatStreamFlagged(m_streamFlags, GetConnectorType());
}
bool CInstWirelessIn::IsOutputBoolStream(int i)
{
    return CInst::IsOutputBoolStream(i) ||
           wireless::IsBoolStreamFlagged(m_streamFlags, GetConnectorType());
}
bool CInstWirelessIn::IsOutputDoubleStream(int i)
{
    return CInst::IsOutputDoubleStream(i) ||
           wireless::IsDoubleStreamFlagged(m_streamFlags, GetConnectorType());
}

std::vector<int> CInstWirelessIn::GetOutputTypeChoices(int outIndex)
{
    return outIndex == 0 ? GetConnectorTypeChoices() : std::vector<int>{};
}

void CInstWirelessIn::SetOutputType(int outIndex, int type)
{
    CInstOutput* output = GetOutput(outIndex);
    if (!output)
        return;
    // The flags follow the requested type, before a template is resolved below. A template linked
    // to an input of a concrete type thus takes that type on its output while the flags still say
    // template.
    m_streamFlags = BoundaryFlagsForType(type);
    if (IsConnectorTypeInClass(type, kTypeClassPlainStream))
        output->L2R_UpdateStreamType(NewStamp());
    if (type == kConnectorTypeTemplate && outIndex == 0)
    {
        const int linked = output->GetLinkedInputType(NewStamp());
        if (linked != kConnectorTypeNone && linked != kConnectorTypeTemplate)
            type = linked;
    }
    CInst::SetOutputType(outIndex, type);
    if (output->GetType() == kConnectorTypeStream)
    {
        // The plain stream type is announced both ways: to the linked inputs, and to the first
        // sender, so that its side can settle on the same type.
        output->L2R_UpdateStreamType(NewStamp());
        if (!m_senders.empty())
            SenderInput(0)->R2L_SetInOutType(NewStamp(), kConnectorTypeStream);
    }
}

void CInstWirelessIn::R2L_SetInOutType(uint32_t stamp, int type, int outIndex)
{
    CInstOutput* output = GetOutput(outIndex);
    if (!output)
        return;
    // Flags and current type give the stream family, and a request can only move the output within
    // it. Outside the families the call does nothing, and the float family also ignores a request
    // for no type.
    const wireless::StreamFamily family = wireless::FamilyOf(m_streamFlags, output->GetType());
    if (family == wireless::kNoFamily ||
        (family == wireless::kFloatFamily && type == kConnectorTypeNone))
        return;
    const int mapped = wireless::MapToFamily(family, type);
    // The type is set on the output directly, so m_streamFlags stays unchanged. The senders
    // receive the mapped type, not the requested one, under the same stamp.
    output->SetType(mapped);
    for (size_t i = 0; i < m_senders.size(); ++i)
        m_senders[i]->R2L_SetInOutType(stamp, mapped, 0);
}

void CInstWirelessIn::OutputUnlinked(int)
{
    CInstOutput* output = m_outputs[0];
    const bool linked = output->GetLinkCount() > 0;
    // An open receiver takes the type of whatever its output is still linked to; the flags stay 0,
    // so it remains open.
    if (m_streamFlags == 0)
    {
        const int type = output->GetLinkedInputType(NewStamp());
        if (type != kConnectorTypeNone && type != kConnectorTypeTemplate)
            CInst::SetOutputType(0, type);
    }
    if (output->GetType() != kConnectorTypeTemplate)
    {
        // A flagged float stream that is fixed or still linked returns to the plain stream type. A
        // receiver that is neither fixed nor linked becomes a template again, and the remaining
        // cases keep their type.
        const bool fixed = (m_streamFlags & kBoundaryFixedType) != 0;
        if ((fixed || linked) && wireless::IsFloatStreamFlagged(m_streamFlags, output->GetType()))
            SetOutputType(0, kConnectorTypeStream);
        else if (!fixed && !linked)
            CInst::SetOutputType(0, kConnectorTypeTemplate);
    }
    // A receiver without a caption gets one from the first link's target, for example a module's
    // properties panel (1192). The caption is part of sender matching, so this also changes which
    // senders fit.
    if (linked && m_caption.IsEmpty())
        if (const CInstInput* target = output->GetLink(0)->m_pInput; target && target->m_pOwner)
        {
            const int other = target->m_pOwner->GetTypeId();
            if (other == 1192 || other == 400)
            {
                m_caption = "Properties";
                GeometryGeneration::Note();
            }
        }
}

void CInstWirelessIn::ReLinkStreamInputsGuarded()
{
    // Fires output 0 so that linked components pull their values again. Streams, views, triggers
    // and presets are left out, as is a receiver without senders or links. Redraws are held
    // meanwhile, and each hold needs its release, so nothing may return between the two.
    const int type = GetConnectorType();
    CSynth* engine = GetSynth();
    if (m_senders.empty() || IsConnectorTypeInClass(type, kTypeClassStream) ||
        type == kConnectorTypeView || type == kConnectorTypeTrigger ||
        type == kConnectorTypePreset || m_outputs[0]->GetLinkCount() == 0)
        return;
    if (engine)
        engine->HoldRedraws();
    m_outputs[0]->L2R_TriggerId(NewStamp());
    if (engine)
        engine->ReleaseRedraws();
}

// ---- stream compile ----

bool CInstWirelessIn::PassesStreams(int outIndex) const
{
    const CInstOutput* output = GetOutput(outIndex);
    if (!output)
        return false;
    // An output whose type isn't settled yet, none or template, lets the stream passes through as
    // well.
    const int type = output->GetType();
    return type == kConnectorTypeNone || type == kConnectorTypeTemplate ||
           IsConnectorTypeInClass(type, kTypeClassStream);
}

void CInstWirelessIn::R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex)
{
    if (!PassesStreams(outIndex) || m_senders.empty())
        return;
    if (m_senders.size() == 1)
    {
        SenderInput(0)->R2L_AllocateOffsets(stamp, next);
        return;
    }
    InputSumBuffer& buffer = EnsureSumBuffer();
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &buffer.allocationStamp))
        return;
    // The sum's slot comes before those of the senders. With *next at 128, ownOffset becomes 128
    // and the first sender allocates from 192. The stamp check above keeps a second visit in the
    // same pass from reserving another slot.
    buffer.ownOffset = *next;
    *next += kStreamSlotBytes;
    for (size_t i = 0; i < m_senders.size(); ++i)
        SenderInput(i)->R2L_AllocateOffsets(stamp, next);
}

void CInstWirelessIn::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int channel,
                                  uint8_t* data, int* pos, int outIndex)
{
    if (!PassesStreams(outIndex) || m_senders.empty())
        return;
    if (m_senders.size() == 1)
    {
        SenderInput(0)->R2L_Compile(stamp, code, channel, data, pos);
        return;
    }
    InputSumBuffer& buffer = EnsureSumBuffer();
    // There is one stamp for each of the channels 0 to 3, so a pass can compile every channel once
    // under the same stamp.
    if (channel < 0 || channel > 3 ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &buffer.compileStamps[channel]))
        return;
    // The senders' code has to come first, because the sum reads the slots it fills. Without a
    // code buffer the senders are still visited, but no sum is appended.
    for (size_t i = 0; i < m_senders.size(); ++i)
        SenderInput(i)->R2L_Compile(stamp, code, channel, data, pos);
    if (!code)
        return;
    // Same source and target type, so no scratch slot is needed.
    const int type = m_outputs[0]->GetType();
    AppendStreamSum(
        code, pos, m_senders.size(),
        [&](size_t i) {
            return StreamSumSource{type, SenderInput(i)->GetStreamOffset()};
        },
        type, buffer.ownOffset, -1);
}

void CInstWirelessIn::R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex)
{
    if (!PassesStreams(outIndex) || m_senders.empty())
        return;
    // Only the summing case checks the stamp here; a lone sender gets every call passed on.
    if (m_senders.size() > 1 &&
        !SetIntIfChanged(static_cast<int32_t>(stamp), &EnsureSumBuffer().initStamp))
        return;
    for (size_t i = 0; i < m_senders.size(); ++i)
        SenderInput(i)->R2L_InitData(stamp, context);
}

void CInstWirelessIn::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process,
                                             int processIndex, int outIndex)
{
    if (!PassesStreams(outIndex) || m_senders.empty())
        return;
    if (m_senders.size() > 1)
    {
        InputSumBuffer& buffer = EnsureSumBuffer();
        // Stamp and process index are compared together, so one stamp can initialise several
        // processes in turn. R2L_InitData writes the same initStamp, so the two passes need
        // different stamps.
        if (buffer.initStamp == static_cast<int32_t>(stamp) &&
            buffer.initProcessIndex == processIndex)
            return;
        buffer.initStamp = static_cast<int32_t>(stamp);
        buffer.initProcessIndex = processIndex;
    }
    for (size_t i = 0; i < m_senders.size(); ++i)
        SenderInput(i)->R2L_InitDataForProcess(stamp, process, processIndex);
}

int CInstWirelessIn::R2L_GetOffset(int outIndex)
{
    if (!PassesStreams(outIndex) || m_senders.empty())
        return 0;
    // The answer must name the slot that R2L_AllocateOffsets reserved, the lone sender's or the
    // sum's own. The number of senders must therefore not change between that pass and this call.
    if (m_senders.size() == 1)
        return SenderInput(0)->GetStreamOffset();
    return m_sumBuffer ? m_sumBuffer->ownOffset : 0;
}

void CInstWirelessIn::R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next, int)
{
    if (m_senders.empty())
        return;
    if (m_senders.size() == 1)
    {
        SenderInput(0)->R2L_BusAllocateOffsets(name, stamp, next);
        return;
    }
    if (!m_busMap)
        m_busMap = std::make_unique<InputBusMap>();
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_busMap->allocationStamp))
        return;
    std::vector<CString> names;
    for (size_t i = 0; i < m_senders.size(); ++i)
    {
        // The senders reserve their slots first, and the names of all their bus elements are
        // gathered for the receiver's own slots behind them.
        SenderInput(i)->R2L_BusAllocateOffsets(name, stamp, next);
        SenderInput(i)->R2L_BusGetNames(stamp, &names);
    }
    m_busMap->offsets.clear();
    m_busMap->offsetBase = *next;
    *next += kBusSlotBytes;
    // A name that several senders share gets one slot. With offsetBase at 100 and the names a, b,
    // a, element a lands at 132, b at 164, and *next ends at 196, as the second a isn't inserted.
    for (const CString& element : names)
        if (m_busMap->offsets.emplace(element, *next).second)
            *next += kBusSlotBytes;
}

int CInstWirelessIn::R2L_BusGetOffset(CString name, int)
{
    if (m_senders.empty())
        return 0;
    // With several senders a known element is read from its sum slot. A name that isn't in the map
    // falls through to the first sender's answer.
    if (m_senders.size() > 1 && m_busMap)
        if (auto found = m_busMap->offsets.find(name); found != m_busMap->offsets.end())
            return found->second;
    return SenderInput(0)->R2L_BusGetOffset(name);
}

void CInstWirelessIn::R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code,
                                     int channel, uint8_t* data, int* pos, int)
{
    if (m_senders.empty())
        return;
    if (m_senders.size() == 1)
    {
        SenderInput(0)->R2L_BusCompile(name, stamp, code, channel, data, pos);
        return;
    }
    for (size_t i = 0; i < m_senders.size(); ++i)
        SenderInput(i)->R2L_BusCompile(name, stamp, code, channel, data, pos);
    if (!code)
        return;
    int offset = 0;
    if (m_busMap)
        if (auto found = m_busMap->offsets.find(name); found != m_busMap->offsets.end())
            offset = found->second;
    // The sum uses the type the linked input reports for the named element, not output 0's own
    // type.
    const int type = m_outputs[0]->L2R_BusGetInputType(name, stamp);
    AppendStreamSum(
        code, pos, m_senders.size(),
        [&](size_t i) {
            return StreamSumSource{type, SenderInput(i)->R2L_BusGetOffset(name)};
        },
        type, offset, -1);
}

void CInstWirelessIn::R2L_BusInitData(CString name, uint32_t stamp, CSoundProcess* process,
                                      int lane, int)
{
    if (m_senders.empty())
        return;
    if (m_senders.size() > 1)
    {
        if (!m_busMap)
            m_busMap = std::make_unique<InputBusMap>();
        // The name is compared along with the stamp, since one pass may initialise several
        // elements of the bus. Only the latest pair is remembered.
        if (m_busMap->initStamp == static_cast<int32_t>(stamp) && m_busMap->initBusName == name)
            return;
        m_busMap->initStamp = static_cast<int32_t>(stamp);
        m_busMap->initBusName = name;
    }
    for (size_t i = 0; i < m_senders.size(); ++i)
        SenderInput(i)->R2L_BusInitData(name, stamp, process, lane);
}

// ---- pulls ----

// The rows of the table's wireless column, for the pair: a pull at the receiver goes to its
// senders' inputs in sender order (the first answer, every sender, the answers summed or
// joined, OR-ed, or the arrays summed into the receiver's own); a push at the sender goes
// through every receiver's output, first to last (the index loop stays valid when a push
// changes the list), or takes the first receiver's answer, or true at the first true one.
#define KESTRUNE_CONNECTOR_OP(Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs, Base,    \
                              In, Out, Link, Edge, Wire, ...)                                      \
    KESTRUNE_OP_DEFINE_##Wire(                                                                     \
        Ret, KESTRUNE_OP_SELECT_##Kind(CInstWirelessOut, CInstWirelessIn)::Name,                   \
        (KESTRUNE_OP_WITH_INDEX(Lead, [[maybe_unused]] IndexType index, Tail)), , ,                \
        KESTRUNE_OP_SELECT_##Kind(m_receivers, m_senders),                                         \
        [&](auto* each)                                                                            \
        {                                                                                          \
            return each->KESTRUNE_OP_SELECT_##Kind(m_outputs, m_inputs)[0]->Name(                  \
                KESTRUNE_OP_JOIN(LeadArgs, TailArgs));                                             \
        },                                                                                         \
        [this]() -> InputSumBuffer& { return EnsureSumBuffer(); })
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

// Each sender may lead to a different panel showing the same view. The area belonging to the
// engine's active module GUI wins at once; otherwise the first one found is returned, or null when
// no sender has an area.
WndArea* CInstWirelessIn::R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom, int)
{
    CSynth* engine = GetSynth();
    WndArea* first = nullptr;
    for (size_t i = 0; i < m_senders.size(); ++i)
    {
        WndArea* area = SenderInput(i)->R2L_GetWndArea(stamp, rect, zoom);
        if (!area)
            continue;
        if (engine && area->m_pModuleGui == engine->GetActiveModuleGui())
            return area;
        if (!first)
            first = area;
    }
    return first;
}
