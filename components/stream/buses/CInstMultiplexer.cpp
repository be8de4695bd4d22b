/*
 * Routes one value or stream input to one of several outputs, chosen by the integer at input 0.
 * UpdateSelection clamps that integer into m_selected, and the routed calls refresh it before they
 * forward between input 1 and the selected output. An unselected output gets an empty answer or,
 * for streams, the slot of m_zero. The last output is a spare that cannot be selected while others
 * exist; link changes grow or trim the list and settle the shared type m_type. In the stream
 * passes a stamp per pass keeps several outputs from running input 1 more than once.
 */
#include "components/stream/buses/CInstMultiplexer.h"

#include "components/stream/buses/BusElements.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/ParkedConnectors.h"
#include "engine/StreamInitContext.h"
#include "gui/DrawingFunctions.h"
#include "gui/SchematicDrawing.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <type_traits>

namespace
{
constexpr unsigned kNameId = 30467;
// Equals the box width of 6 used in DrawAt, so the outputs sit on the right edge and the selection
// line ends at them.
constexpr int16_t kOutputX = 6;

// The empty answer of a routed call's return type.
template <class T> T EmptyAnswer()
{
    // A void T returns nothing and any other T is value-initialised (0, false, null), so the
    // routing macros can write the same return statement for every return type.
    if constexpr (!std::is_void_v<T>)
        return T{};
}

// None and Template name no actual type, so the unlink handlers must not adopt them as m_type.
bool IsConcrete(int type)
{
    return type != kConnectorTypeNone && type != kConnectorTypeTemplate;
}
} // namespace

CInstMultiplexer::CInstMultiplexer(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInst(typeId, engine, parent, x, y), m_type(kConnectorTypeTemplate), m_zero(CString("zero"))
{
    QueueForAfterLoad();
}

CInstMultiplexer::~CInstMultiplexer()
{
    // Outputs parked by TrimOutputs are held in m_spareOutputs, and this component deletes them.
    parked_connectors::DeleteAll(m_spareOutputs);
}

CString CInstMultiplexer::GetName()
{
    return LoadResourceString(kNameId);
}
CString CInstMultiplexer::GetHelp()
{
    return LoadResourceString(kNameId);
}

bool CInstMultiplexer::IsStream() const
{
    // The size test comes first because the stream methods use m_inputs[1] without a further check
    // once this returns true.
    return m_inputs.size() > 1 && IsConnectorTypeInClass(m_type, kTypeClassStream);
}

// ---- the selection and the output list ----

void CInstMultiplexer::UpdateSelection(uint32_t stamp)
{
    int index = m_inputs.empty() ? 0 : m_inputs[0]->R2L_GetInt(stamp);
    // The last output is the spare, so the highest selectable index is the count minus 2. With 4
    // outputs an input of 7 gives 2 and an input of -3 gives 0.
    index = std::min(index, GetOutputCount() - 2);
    // This must follow the upper clamp: with a single output that clamp yields -1, and here it
    // becomes 0, which is still a valid index. With no outputs m_selected is 0 too, so users of
    // m_outputs[m_selected] check for an empty list first.
    index = std::max(index, 0);
    if (index == m_selected)
        return;
    m_selected = index;
    CSynth* engine = GetSynth();
    // A redraw is requested only while the module that holds this component is the one being
    // viewed.
    if (engine && engine->GetViewedModule() && engine->GetViewedModule() == m_pParent)
        engine->RedrawItem(this, false, nullptr, false, false);
}

CInstOutput* CInstMultiplexer::NewOutput(size_t index, int type)
{
    // Rows are 2 units apart from y = 3, so output 4 sits at y = 11. The index is stored in one
    // byte and must stay below 256.
    auto* output = new CInstOutput(this, kOutputX, static_cast<int16_t>(3 + 2 * index));
    output->SetType(type);
    output->m_index = static_cast<uint8_t>(index);
    return output;
}

void CInstMultiplexer::GrowOutputs(bool force)
{
    // The parked outputs are handed over together with a factory for new ones. A new output starts
    // as Template, ready for a link of any type.
    parked_connectors::Grow(m_outputs, m_spareOutputs, m_type, force,
                            [this](size_t index)
                            { return NewOutput(index, kConnectorTypeTemplate); });
}

void CInstMultiplexer::TrimOutputs()
{
    // This can shorten m_outputs and leave m_selected past its end, so callers run UpdateSelection
    // afterwards.
    parked_connectors::ParkTrailing(m_outputs, m_spareOutputs, 2);
}

void CInstMultiplexer::ApplyType()
{
    // The spare gets the type as well; callers that need it open for any link set it back to
    // Template afterwards.
    for (CInstOutput* output : m_outputs)
        output->SetType(m_type);
    if (m_inputs.size() > 1)
        m_inputs[1]->SetType(m_type);
}

void CInstMultiplexer::ResetTypeWhenEmpty()
{
    // With one output left and no link on either side, the type is released so that the next link
    // can choose a new one.
    if (m_outputs.size() == 1 && m_inputs.size() > 1 && m_inputs[1]->GetLinkCount() == 0 &&
        m_outputs[0]->GetLinkCount() == 0)
    {
        m_type = kConnectorTypeTemplate;
        ApplyType();
    }
}

CInstOutput* CInstMultiplexer::GetLinkOutput(int16_t index)
{
    // Loops until the requested output has another one after it. With 3 outputs, asking for index
    // 1 grows nothing, while index 2 does.
    while (!m_outputs.empty() && index >= GetOutputCount() - 1)
        GrowOutputs(true);
    return GetOutput(index);
}

void CInstMultiplexer::InputUnlinked(int)
{
    const int linked = m_inputs.size() > 1 ? m_inputs[1]->GetLinkedType() : 0;
    // Only an undecided multiplexer takes the linked type; once m_type is set, another link does
    // not change it here.
    if (m_type == kConnectorTypeTemplate && IsConcrete(linked))
    {
        m_type = linked;
        ApplyType();
    }
    GrowOutputs(false);
    TrimOutputs();
    ResetTypeWhenEmpty();
    // Runs after the trim so that the clamp sees the final count: a selection of 3 drops to 1 when
    // 3 outputs remain.
    UpdateSelection(NewStamp());
    if (!m_outputs.empty())
        m_outputs.back()->SetType(kConnectorTypeTemplate);
}

void CInstMultiplexer::OutputUnlinked(int outIndex)
{
    GrowOutputs(false);
    // An index outside the list counts as Template, which IsConcrete rejects, so m_type then stays
    // as it is.
    const int type = outIndex >= 0 && outIndex < GetOutputCount()
                         ? m_outputs[static_cast<size_t>(outIndex)]->GetLinkedInputType(NewStamp())
                         : kConnectorTypeTemplate;
    if (m_type == kConnectorTypeTemplate && IsConcrete(type))
        m_type = type;
    ApplyType();
    TrimOutputs();
    ResetTypeWhenEmpty();
    UpdateSelection(NewStamp());
}

void CInstMultiplexer::ReLinkStreamInputs()
{
    UpdateSelection(NewStamp());
}

// ---- pushes ----

void CInstMultiplexer::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // The previous selection has to be read before UpdateSelection overwrites it, as the
    // comparison below depends on it.
    const int old = m_selected;
    UpdateSelection(stamp);
    if (m_outputs.empty())
        return;
    // A trigger from the value input goes straight to the selected output, whether or not the
    // selection moved.
    if (inIndex != 0)
    {
        m_outputs[static_cast<size_t>(m_selected)]->L2R_TriggerId(stamp);
        return;
    }
    // A new number at input 0 that clamps to the same output triggers nothing. With 3 outputs,
    // going from 1 to 5 keeps selection 1.
    if (m_selected == old)
        return;
    m_outputs[static_cast<size_t>(m_selected)]->L2R_TriggerId(stamp);
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    // R2L_GetOffset answers differently once the selection moves, so stream outputs are relinked.
    // Before the first allocation pass no offsets have been handed out and there is nothing to
    // redo.
    if (IsStream() && m_allocStamp >= 0)
        bus_elements::RelinkStreamOutputs(*this, *engine);
}

void CInstMultiplexer::L2R_ReLink(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_relinkStamp))
        return;
    UpdateSelection(stamp);
    if (!m_outputs.empty())
        m_outputs[static_cast<size_t>(m_selected)]->L2R_ReLink(stamp);
}

void CInstMultiplexer::T_Event(CTimedEventBase* event, int16_t index)
{
    // Only events at the value input are routed; those at any other index, the selector included,
    // get the base class handling.
    if (index != 1)
    {
        CInst::T_Event(event, index);
        return;
    }
    UpdateSelection(NewStamp());
    if (!m_outputs.empty())
        m_outputs[static_cast<size_t>(m_selected)]->T_Event(event);
}

// The .def file included below expands these three macros into method definitions. This one is for
// pulls that depend on the selection: only the selected output reaches input 1, and the others
// return Empty.
#define MUX_PULL(Ret, Name, Params, Args, Stamp, Empty)                                            \
    Ret CInstMultiplexer::Name Params                                                              \
    {                                                                                              \
        UpdateSelection(Stamp);                                                                    \
        if (outIndex != m_selected || m_inputs.size() < 2)                                         \
            return Empty;                                                                          \
        return m_inputs[1]->Name Args;                                                             \
    }
// For pushes from the inputs: the call goes on to the selected output alone, whichever input it
// came from.
#define MUX_PUSH(Ret, Name, Params, Args, Stamp)                                                   \
    Ret CInstMultiplexer::Name Params                                                              \
    {                                                                                              \
        (void)inIndex;                                                                             \
        UpdateSelection(Stamp);                                                                    \
        if (m_outputs.empty())                                                                     \
            return EmptyAnswer<Ret>();                                                             \
        return m_outputs[static_cast<size_t>(m_selected)]->Name Args;                              \
    }
// For pulls that ignore the selection: every output reaches input 1.
#define MUX_INPUT(Ret, Name, Params, Args)                                                         \
    Ret CInstMultiplexer::Name Params                                                              \
    {                                                                                              \
        (void)outIndex;                                                                            \
        if (m_inputs.size() < 2)                                                                   \
            return EmptyAnswer<Ret>();                                                             \
        return m_inputs[1]->Name Args;                                                             \
    }
#include "components/stream/buses/MultiplexerRoutes.def"
#undef MUX_PULL
#undef MUX_PUSH
#undef MUX_INPUT

int CInstMultiplexer::R2L_GetOffset(int outIndex)
{
    UpdateSelection(NewStamp());
    // The selected output shares the slot of input 1, so no copy is needed; any other output reads
    // the slot of m_zero.
    if (outIndex == m_selected && m_inputs.size() > 1)
        return m_inputs[1]->GetStreamOffset();
    return m_zero.GetOffset();
}

// ---- the stream compile pass ----

void CInstMultiplexer::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    if (!IsStream() || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_allocStamp))
        return;
    // The input side takes its slots first and advances *next; m_zero then takes the following
    // slot. If *next is 64 by then and m_zero needs 16 bytes, it sits at 64 and *next becomes 80.
    m_inputs[1]->R2L_AllocateOffsets(stamp, next);
    m_zero.SetOffset(*next);
    *next += m_zero.GetDataSize();
}

void CInstMultiplexer::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section,
                                   uint8_t* data, int* pos, int)
{
    // Each section has its own stamp, so one pass can compile all four while repeated pulls from
    // several outputs compile each just once. The section is range-checked before it indexes the
    // stamps.
    if (!IsStream() || section < 0 || section > 3 ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_compileStamps[section]))
        return;
    m_inputs[1]->R2L_Compile(stamp, code, section, data, pos);
}

void CInstMultiplexer::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                              int)
{
    if (!IsStream() || channel < 0 || channel > 3 ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_initStamps[channel]))
        return;
    m_inputs[1]->R2L_InitDataForProcess(stamp, process, channel);
    // The slot given to m_zero in R2L_AllocateOffsets is tied here to the data memory of this
    // process and channel, so allocation has to come first.
    if (process)
        m_zero.Bind(this, process->GetDataMemory(), channel, process->GetDataSize());
}

void CInstMultiplexer::R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex)
{
    if (!IsStream() || !context)
        return;
    context->m_voiceVariables.push_back(&m_zero);
    UpdateSelection(NewStamp());
    if (outIndex == m_selected)
    {
        m_inputs[1]->R2L_InitData(stamp, context);
        return;
    }
    // An unselected output skips the first pass. On later passes it still walks input 1, but with
    // collecting switched off.
    if (context->m_firstPass)
        return;
    const bool collecting = context->m_collecting;
    context->m_collecting = false;
    m_inputs[1]->R2L_InitData(stamp, context);
    // The context is shared by the whole walk, so the caller's setting has to be put back.
    context->m_collecting = collecting;
}

void CInstMultiplexer::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int)
{
    // Shares m_endPointStamp with the two R2L variants, so a walk that comes back through the
    // other side stops here. All outputs are visited, not just the selected one, which makes the
    // end points independent of the selection.
    if (!IsStream() || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_endPointStamp))
        return;
    for (CInstOutput* output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(stamp, points);
    m_inputs[1]->R2L_GetPolyStreamEndPoints(stamp, points);
}

void CInstMultiplexer::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int)
{
    if (!IsStream() || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_endPointStamp))
        return;
    m_inputs[1]->R2L_GetPolyStreamEndPoints(stamp, points);
    for (CInstOutput* output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(stamp, points);
}

void CInstMultiplexer::R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp,
                                                     CInstList* points, int)
{
    // Unlike the two stream walks this does not require a stream type, only that input 1 exists.
    if (m_inputs.size() < 2 || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_endPointStamp))
        return;
    m_inputs[1]->R2L_BusGetPolyStreamEndPoints(name, stamp, points);
    for (CInstOutput* output : m_outputs)
        output->L2R_BusGetPolyStreamEndPoints(name, stamp, points);
}

void CInstMultiplexer::R2L_SetInOutType(uint32_t stamp, int type, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_stamp))
        return;
    // Leaves out the last output, so the spare keeps its own type.
    for (size_t i = 0; i + 1 < m_outputs.size(); ++i)
        m_outputs[i]->SetType(type);
    if (m_inputs.size() > 1)
    {
        m_inputs[1]->SetType(type);
        m_inputs[1]->R2L_SetInOutType(stamp, type);
    }
    m_type = type;
}

bool CInstMultiplexer::L2R_StreamIsActive(uint32_t stamp, int)
{
    // The answer is cached per stamp, so further calls in the same query return m_active without
    // asking the outputs again. One active output is enough, selected or not.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_activeStamp))
        return m_active;
    m_active = std::any_of(m_outputs.begin(), m_outputs.end(),
                           [stamp](CInstOutput* o) { return o->L2R_StreamIsActive(stamp); });
    return m_active;
}

// ---- payload, size and drawing ----

void CInstMultiplexer::SaveBinData(CArchive& ar)
{
    // The spare is not counted. LoadBinData reads the same two values in this order, so both must
    // change together.
    ar << static_cast<int32_t>(GetOutputCount() - 1);
    ar << m_type;
}

void CInstMultiplexer::LoadBinData(CArchive& ar, int16_t)
{
    int32_t count = 0;
    int32_t type = 0;
    ar >> count >> type;
    // Checked before any output is created. The limit of 255 keeps the loaded indices at 0 to 254
    // and leaves 255, the last one-byte index, for one more output.
    if (count < 0 || count > 255)
        throw CArchiveException(CArchiveException::badIndex);
    m_type = type;
    for (int32_t i = 0; i < count; ++i)
        m_outputs.push_back(
            NewOutput(m_outputs.size(), type ? type : static_cast<int>(kConnectorTypeTemplate)));
    ApplyType();
    if (!m_outputs.empty())
        m_outputs.back()->SetType(kConnectorTypeTemplate);
}

Gdiplus::RectF CInstMultiplexer::GetRect(float zoom)
{
    // One row more than the longer side, and at least 3. With 2 inputs and 5 outputs that is 6
    // rows and a height of 13, which contains the last output at y = 11.
    const int rows = std::max({3, GetInputCount() + 1, GetOutputCount() + 1});
    return ScaleRect(Gdiplus::RectF(static_cast<float>(m_x) - 1, static_cast<float>(m_y), 8,
                                    static_cast<float>(2 * rows + 1)),
                     zoom, true);
}

void CInstMultiplexer::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g)
        return;
    const int rows = std::max(GetInputCount(), GetOutputCount());
    if (IsShadowOptionOn())
    {
        DrawStandardBoxShadow(g, pos, zoom, 6, rows);
        DrawConnectorsAt(g, pos, zoom, 1);
    }
    DrawStandardBox(g, pos, zoom, 6, rows, GetName());
    if (!m_outputs.empty())
    {
        Gdiplus::Pen pen(Gdiplus::Color(m_outputs[0]->GetTypeColour()), 0.4f * zoom);
        // The line runs from the row of input 1 (y = 3 + 2 * 1 = 5) to the row of the selected
        // output; selection 2 ends at y = 7. It is drawn after the box, which would otherwise
        // cover it, and before the connectors.
        g->DrawLine(&pen, pos.X * zoom, (pos.Y + 5) * zoom, (pos.X + 6) * zoom,
                    (pos.Y + 3 + 2 * static_cast<float>(m_selected)) * zoom);
    }
    DrawConnectorsAt(g, pos, zoom, 0);
    DrawLabelBubble(g, m_caption, Gdiplus::PointF(pos.X, pos.Y - 1.5f), 8, zoom);
}
