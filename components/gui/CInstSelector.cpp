/*
 * Routes calls through one chosen data input: a pull at the output goes on to the selected input,
 * and a push from the left reaches the output only if it came in at that input. Entry points of
 * both kinds first settle m_selected through UpdateSelection, then ask SelectedInput or
 * IsSelectedInput. Stream passes that lay out offsets or data visit the unselected inputs too,
 * while code is emitted for the selected one alone; stamps remembered per pass stop a second
 * visit. GetLinkInput, InputUnlinked and OutputUnlinked react to link changes by resizing the
 * input list and settling m_type, which ApplyType copies to the connectors.
 */
#include "components/gui/CInstSelector.h"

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
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <type_traits>

namespace
{
constexpr unsigned kNameId = 23820;
constexpr unsigned kHelpId = 23819;
constexpr unsigned kIndexLabelId = 25212;

// The value a routed push returns when it is not passed on: null, 0 or false by
// value-initialisation. The void case has to be compiled out, since T{} could not be returned from
// a void function.
template <class T> T EmptyAnswer()
{
    if constexpr (!std::is_void_v<T>)
        return T{};
}

// None and Template both mean that nothing is decided yet, so neither may fix the component's
// type.
bool IsConcrete(int type)
{
    return type != kConnectorTypeNone && type != kConnectorTypeTemplate;
}

// Runs `each` on every data input (1 .. N - 1), indexing afresh at every step.
template <class Each> void ForEachDataInput(std::vector<CInstInput*>& inputs, Each each)
{
    // The size is read again at each step and no iterator is held, so a callback that changes the
    // list does not leave the loop with a dangling position. The free input at the end is visited
    // too.
    for (size_t k = 1; k < inputs.size(); ++k)
        each(inputs[k]);
}
} // namespace

// The type id passed in is ignored in favour of kTypeId, so a component created as type 444 is a
// 137 from here on. The type starts as Template until a link decides it.
CInstSelector::CInstSelector(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(kTypeId, engine, parent, x, y), m_type(kConnectorTypeTemplate)
{
    // The catalogue gives input 0 (the index), input 1 (the free data input) and output 0.
    if (!m_inputs.empty())
        m_inputs[0]->m_label = LoadResourceString(kIndexLabelId);
    QueueForAfterLoad();
}

CInstSelector::~CInstSelector()
{
    // Parked inputs are no longer in m_inputs, so this class has to delete them itself.
    parked_connectors::DeleteAll(m_parked);
}

CString CInstSelector::GetName()
{
    return LoadResourceString(kNameId);
}

CString CInstSelector::GetHelp()
{
    return LoadResourceString(kHelpId);
}

bool CInstSelector::IsStream() const
{
    return IsConnectorTypeInClass(m_type, kTypeClassStream);
}

// ---- the selection ----

CInstInput* CInstSelector::SelectedInput() const
{
    // Selection 0 means input 1, because input 0 is the index. The bounds check gives null when
    // the list has no such data input, and callers test for that.
    const size_t k = static_cast<size_t>(m_selected) + 1;
    return k < m_inputs.size() ? m_inputs[k] : nullptr;
}

bool CInstSelector::IsSelectedInput(int inIndex) const
{
    // The test for a positive index comes first: it keeps the index input out and makes the
    // unsigned casts after it harmless for negative values.
    return inIndex > 0 && static_cast<uint32_t>(inIndex) == m_selected + 1 &&
           static_cast<size_t>(inIndex) < m_inputs.size();
}

// Callers that need to react to a change compare m_selected before and after, as nothing is
// returned. With four inputs (index, two linked, one free) highest is 1, so an index of 7 selects
// 1, which is input 2, and an index of -5 selects 0.
void CInstSelector::UpdateSelection(uint32_t stamp)
{
    // The highest index whose input is a data input before the free one.
    const int highest = GetInputCount() - 3;
    const int value = m_inputs.empty() ? 0 : m_inputs[0]->R2L_GetInt(stamp);
    // The lower bound is applied last on purpose: with only the index and the free input, highest
    // is -1, and the outer max turns that into 0 rather than a huge unsigned selection.
    const int chosen = std::max(std::min(value, highest), 0);
    if (static_cast<uint32_t>(chosen) == m_selected)
        return;
    m_selected = static_cast<uint32_t>(chosen);
    CSynth* engine = GetSynth();
    if (engine && engine->GetViewedModule() && engine->GetViewedModule() == m_pParent)
        engine->RedrawItem(this, false, nullptr, false, false);
}

void CInstSelector::RelinkAfterSelectionChange()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    if (engine->GetViewedModule() && engine->GetViewedModule() == m_pParent)
        engine->RedrawItem(this, false, nullptr, false, false);
    // An allocation stamp still at -1 means that no offsets were ever laid out for this component,
    // so there is nothing downstream to relink.
    if (IsStream() && m_allocStamp >= 0)
        bus_elements::RelinkStreamOutputs(*this, *engine);
}

// A trigger at a data input passes on with its own stamp, and only if that input is selected. A
// trigger at the index passes on only if the clamped selection really moves: going from 7 to 9
// with two linked inputs changes nothing and fires nothing.
void CInstSelector::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0)
    {
        UpdateSelection(stamp);
        if (IsSelectedInput(inIndex) && !m_outputs.empty())
            m_outputs[0]->L2R_TriggerId(stamp);
        return;
    }
    // UpdateSelection overwrites m_selected, so the old value must be kept before the call to
    // detect a change.
    const uint32_t old = m_selected;
    UpdateSelection(stamp);
    if (m_selected == old)
        return;
    // The output is triggered under a new stamp, so readers that remember the incoming stamp do
    // not take this for a call they have already handled.
    if (!m_outputs.empty())
        m_outputs[0]->L2R_TriggerId(NewStamp());
    RelinkAfterSelectionChange();
}

void CInstSelector::T_Event(CTimedEventBase* event, int16_t index)
{
    // An event at the index input is left to the base class; the routing below is for data inputs
    // only, and an event at an unselected one ends here.
    if (index == 0)
    {
        CInst::T_Event(event, index);
        return;
    }
    UpdateSelection(NewStamp());
    if (IsSelectedInput(index) && !m_outputs.empty())
        m_outputs[0]->T_Event(event);
}

// Settles the selection from the current index and does nothing else; no input is relinked here.
void CInstSelector::ReLinkStreamInputs()
{
    UpdateSelection(NewStamp());
}

// ---- the input list ----

CInstInput* CInstSelector::NewInput(size_t index)
{
    // The index must be the position the input is about to take in the list, since both its grid
    // row and its one-byte m_index come from it. Input 1 lands on row 5 and input 2 on row 7. With
    // at most kMaxInputs entries the highest index is 255, which still fits the byte.
    auto* input = new CInstInput(this, 0, static_cast<int16_t>(2 * index + 3));
    input->SetType(kConnectorTypeTemplate);
    input->m_index = static_cast<uint8_t>(index);
    return input;
}

void CInstSelector::ApplyType()
{
    // This covers the free input as well, so OutputUnlinked and LoadBinData set the last one back
    // to Template afterwards.
    ForEachDataInput(m_inputs, [this](CInstInput* input) { input->SetType(m_type); });
    if (!m_outputs.empty())
        m_outputs[0]->SetType(m_type);
}

void CInstSelector::ResetTypeWhenEmpty()
{
    // A size of 2 is the index plus one data input. Both that input and the output must be
    // unlinked, because a link on either side still depends on the type.
    if (m_inputs.size() == 2 && m_inputs[1]->GetLinkCount() == 0 && !m_outputs.empty() &&
        m_outputs[0]->GetLinkCount() == 0)
    {
        m_type = kConnectorTypeTemplate;
        ApplyType();
    }
}

// Makes sure the requested input exists and has a free one behind it before handing it out. With
// four inputs, asking for index 3 takes the free one, so the list grows first; asking for index 2
// grows nothing.
CInstInput* CInstSelector::GetLinkInput(int16_t index)
{
    // Beyond the last input a free one could follow, there is no input to link.
    if (index < 0 || index > kMaxInputs - 2 || m_inputs.size() < 2)
        return nullptr;
    while (index >= GetInputCount() - 1)
        parked_connectors::Grow(m_inputs, m_parked, m_type, true,
                                [this](size_t k) { return NewInput(k); });
    return GetInput(index);
}

// Brings list, type and selection in line with the links. It also looks at what is linked at the
// input, so it can settle the type as well as give it up. The steps depend on their order: the
// type is applied before trailing inputs are parked, and the reset to Template needs the final
// input count.
void CInstSelector::InputUnlinked(int inIndex)
{
    if (m_inputs.size() < 2)
        return;
    if (m_inputs.size() < static_cast<size_t>(kMaxInputs))
        parked_connectors::Grow(m_inputs, m_parked, m_type, false,
                                [this](size_t k) { return NewInput(k); });
    if (inIndex > 0)
    {
        // An index past the list counts as Template, which IsConcrete rejects, so it cannot decide
        // the type.
        const int linked = inIndex < GetInputCount()
                               ? m_inputs[static_cast<size_t>(inIndex)]->GetLinkedType()
                               : static_cast<int>(kConnectorTypeTemplate);
        // Only an undecided component takes over a type; once m_type is concrete, a later link
        // does not replace it here.
        if (m_type == kConnectorTypeTemplate && IsConcrete(linked))
            m_type = linked;
    }
    ApplyType();
    parked_connectors::ParkTrailing(m_inputs, m_parked, 3);
    ResetTypeWhenEmpty();
    // Last, because the upper limit of the selection follows the input count: when five inputs
    // shrink to four, the highest selection drops from 2 to 1.
    UpdateSelection(NewStamp());
}

// The counterpart of InputUnlinked for the output side: the type may come from what the output
// feeds, but the input list keeps its length.
void CInstSelector::OutputUnlinked(int)
{
    if (m_outputs.empty() || m_inputs.size() < 2)
        return;
    const int linked = m_outputs[0]->GetLinkedInputType(NewStamp());
    if (m_type == kConnectorTypeTemplate && IsConcrete(linked))
    {
        m_type = linked;
        ApplyType();
    }
    ResetTypeWhenEmpty();
    UpdateSelection(NewStamp());
    // ApplyType may have given the free input the concrete type, so it is made Template again.
    m_inputs.back()->SetType(kConnectorTypeTemplate);
}

// ---- the routed calls ----

#define ROUTE_PULL(Ret, Name, Params, Args, Stamp, Empty)                                          \
    Ret CInstSelector::Name Params                                                                 \
    {                                                                                              \
        (void)outIndex;                                                                            \
        UpdateSelection(Stamp);                                                                    \
        CInstInput* const selected = SelectedInput();                                              \
        if (!selected)                                                                             \
            return Empty;                                                                          \
        return selected->Name Args;                                                                \
    }
// The included list is expanded with these two macros, one method body per entry. A pull without a
// selected input returns the entry's own Empty value, a push that is not passed on returns
// EmptyAnswer.
#define ROUTE_PUSH(Ret, Name, Params, Args, Stamp)                                                 \
    Ret CInstSelector::Name Params                                                                 \
    {                                                                                              \
        UpdateSelection(Stamp);                                                                    \
        if (!IsSelectedInput(inIndex) || m_outputs.empty())                                        \
            return EmptyAnswer<Ret>();                                                             \
        return m_outputs[0]->Name Args;                                                            \
    }
#include "engine/SelectionRoutes.def"
#undef ROUTE_PULL
#undef ROUTE_PUSH

void CInstSelector::R2L_ClearMouseCapture(uint32_t stamp, int)
{
    UpdateSelection(stamp);
    if (CInstInput* selected = SelectedInput())
        selected->R2L_ClearMouseCapture(stamp);
}

void CInstSelector::L2R_OffsetChange(CInst* source, int inIndex)
{
    UpdateSelection(NewStamp());
    if (IsSelectedInput(inIndex) && !m_outputs.empty())
        m_outputs[0]->L2R_OffsetChange(source);
}

void CInstSelector::L2R_BusOffsetChange(CInst* source, CString name, int inIndex)
{
    UpdateSelection(NewStamp());
    if (IsSelectedInput(inIndex) && !m_outputs.empty())
        m_outputs[0]->L2R_BusOffsetChange(source, name);
}

// ---- the stream compile passes ----

void CInstSelector::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    // The stream test comes before the stamp is stored, so a call on a non-stream type does not
    // use up the stamp. Every data input allocates, so the offsets of unselected branches exist
    // before the index ever picks them.
    if (!IsStream() || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_allocStamp))
        return;
    ForEachDataInput(m_inputs, [&](CInstInput* input) { input->R2L_AllocateOffsets(stamp, next); });
}

void CInstSelector::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data,
                                int* pos, int)
{
    // Each of the four sections has its own stamp, so one pass can visit sections 2 and 0 under
    // the same stamp while a second visit to the same section emits nothing.
    if (!IsStream() || section < 0 || section > 3 ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_compileStamps[section]))
        return;
    // Section 2 is the one a compile pass emits first: the selection is settled there, and
    // what reads the output learns of a change before its own code is emitted.
    if (section == 2)
    {
        const uint32_t old = m_selected;
        UpdateSelection(stamp);
        if (m_selected != old && !m_outputs.empty())
            m_outputs[0]->L2R_OffsetChange(this);
    }
    if (CInstInput* selected = SelectedInput())
        selected->R2L_Compile(stamp, code, section, data, pos);
}

void CInstSelector::R2L_InitData(uint32_t stamp, StreamInitContext* context, int)
{
    // The index is pulled under a new stamp and the data inputs are visited with the pass's own.
    // The selected branch goes first with the context unchanged; the others follow only outside
    // the first pass.
    if (!IsStream() || !context || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_initStamp))
        return;
    UpdateSelection(NewStamp());
    CInstInput* const selected = SelectedInput();
    if (selected)
        selected->R2L_InitData(stamp, context);
    if (context->m_firstPass)
        return;
    // The other branches get their data but start no envelopes with the voices: they are not
    // heard until the index picks them, and then a relink sets them up.
    const bool collecting = context->m_collecting;
    context->m_collecting = false;
    ForEachDataInput(m_inputs,
                     [&](CInstInput* input)
                     {
                         if (input != selected)
                             input->R2L_InitData(stamp, context);
                     });
    // The context is shared with the rest of the pass, so the flag has to be put back to what it
    // was, not simply to true.
    context->m_collecting = collecting;
}

// Initialises the data of all inputs for one process, with a separate stamp for each index from 0
// to 3. Envelope registration stays on only while the selected input is visited, and only if it
// was on when the call came in.
void CInstSelector::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int index, int)
{
    if (!IsStream() || index < 0 || index > 3 ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_processInitStamps[index]))
        return;
    UpdateSelection(NewStamp());
    CInstInput* const selected = SelectedInput();
    const bool registers = process && process->RegistersEnvelopes();
    ForEachDataInput(m_inputs,
                     [&](CInstInput* input)
                     {
                         if (process)
                             process->SetEnvelopeRegistration(registers && input == selected);
                         input->R2L_InitDataForProcess(stamp, process, index);
                     });
    // Without this the process would keep the setting of the last input visited, usually the free
    // one, and later components would not register.
    if (process)
        process->SetEnvelopeRegistration(registers);
}

// Readers get the selected input's own offset, not one of this component's, so a new selection
// moves the offset and has to be announced through L2R_OffsetChange.
int CInstSelector::R2L_GetOffset(int)
{
    if (!IsStream())
        return 0;
    UpdateSelection(NewStamp());
    CInstInput* const selected = SelectedInput();
    return selected ? selected->GetStreamOffset() : 0;
}

void CInstSelector::L2R_ReLink(uint32_t stamp, int)
{
    if (!IsStream() || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_relinkStamp))
        return;
    CSynth* engine = GetSynth();
    if (m_allocStamp < 0 || !engine || engine->IsStreamRebuildHeld() || m_outputs.empty())
        return;
    // The offset change goes out before the relink, so what lies downstream knows the new offset
    // when it relinks.
    m_outputs[0]->L2R_OffsetChange(this);
    m_outputs[0]->L2R_ReLink(stamp);
}

bool CInstSelector::L2R_StreamIsActive(uint32_t stamp, int)
{
    if (static_cast<int32_t>(stamp) == m_activeStamp)
        return m_active;
    // The stamp is stored before the output is asked, so a loop that comes back here with the same
    // stamp gets the earlier answer instead of recursing without end.
    m_activeStamp = static_cast<int32_t>(stamp);
    m_active = !m_outputs.empty() && m_outputs[0]->L2R_StreamIsActive(stamp);
    return m_active;
}

// Switches between stream types of the same family, float to float or boolean to boolean; other
// combinations leave everything as it is. The new type is passed on upstream through each data
// input before the free one, which stays Template.
void CInstSelector::R2L_SetInOutType(uint32_t stamp, int type, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_stamp) || m_outputs.empty())
        return;
    const int current = m_outputs[0]->GetType();
    const bool floats = IsConnectorTypeInClass(current, kTypeClassFloatStream) &&
                        IsConnectorTypeInClass(type, kTypeClassFloatStream);
    const bool booleans = IsConnectorTypeInClass(current, kTypeClassBoolStream) &&
                          IsConnectorTypeInClass(type, kTypeClassBoolStream);
    if (!floats && !booleans)
        return;
    for (size_t k = 1; k + 1 < m_inputs.size(); ++k)
    {
        m_inputs[k]->SetType(type);
        m_inputs[k]->R2L_SetInOutType(stamp, type);
    }
    m_outputs[0]->SetType(type);
    m_type = type;
}

void CInstSelector::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int)
{
    // The bus pull and both plain walks share m_endPointStamp. A walk that arrives from one side
    // and comes back from the other under the same stamp therefore stops here and adds no end
    // points twice.
    if (!IsStream() || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_endPointStamp))
        return;
    if (!m_outputs.empty())
        m_outputs[0]->L2R_GetPolyStreamEndPoints(stamp, points);
    ForEachDataInput(m_inputs,
                     [&](CInstInput* input) { input->R2L_GetPolyStreamEndPoints(stamp, points); });
}

void CInstSelector::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int)
{
    if (!IsStream() || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_endPointStamp))
        return;
    ForEachDataInput(m_inputs,
                     [&](CInstInput* input) { input->R2L_GetPolyStreamEndPoints(stamp, points); });
    if (!m_outputs.empty())
        m_outputs[0]->L2R_GetPolyStreamEndPoints(stamp, points);
}

// ---- bus elements ----

void CInstSelector::R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next, int)
{
    // As with plain streams, offsets, data and names are gathered from every data input, while
    // R2L_BusCompile takes only the selected one.
    ForEachDataInput(m_inputs,
                     [&](CInstInput* input) { input->R2L_BusAllocateOffsets(name, stamp, next); });
}

void CInstSelector::R2L_BusInitData(CString name, uint32_t stamp, CSoundProcess* process,
                                    int channel, int)
{
    ForEachDataInput(m_inputs, [&](CInstInput* input)
                     { input->R2L_BusInitData(name, stamp, process, channel); });
}

void CInstSelector::R2L_BusInitSound(CString name, uint32_t stamp, StreamInitContext* context, int)
{
    ForEachDataInput(m_inputs,
                     [&](CInstInput* input) { input->R2L_BusInitSound(name, stamp, context); });
}

void CInstSelector::R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names, int)
{
    ForEachDataInput(m_inputs, [&](CInstInput* input) { input->R2L_BusGetNames(stamp, names); });
}

void CInstSelector::R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code,
                                   int section, uint8_t* data, int* pos, int)
{
    // The index is not pulled here: the code follows the selection as it was last settled.
    if (CInstInput* selected = SelectedInput())
        selected->R2L_BusCompile(name, stamp, code, section, data, pos);
}

int CInstSelector::R2L_BusGetOffset(CString name, int)
{
    UpdateSelection(NewStamp());
    CInstInput* const selected = SelectedInput();
    return selected ? selected->R2L_BusGetOffset(name) : 0;
}

void CInstSelector::R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                                  int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_endPointStamp))
        return;
    ForEachDataInput(m_inputs, [&](CInstInput* input)
                     { input->R2L_BusGetPolyStreamEndPoints(name, stamp, points); });
    if (!m_outputs.empty())
        m_outputs[0]->L2R_BusGetPolyStreamEndPoints(name, stamp, points);
}

void CInstSelector::L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                                  int)
{
    if (!m_outputs.empty())
        m_outputs[0]->L2R_BusGetPolyStreamEndPoints(name, stamp, points);
}

// ---- payload, size and drawing ----

void CInstSelector::SaveBinData(CArchive& ar)
{
    // Index and free input are in every list and are not counted, so four inputs are saved as 2.
    // LoadBinData adds that number to the two inputs the constructor starts with.
    ar << static_cast<int32_t>(GetInputCount() - 2);
    ar << m_type;
}

void CInstSelector::LoadBinData(CArchive& ar, int16_t)
{
    int32_t count = 0;
    int32_t type = 0;
    ar >> count >> type;
    // Checked before anything is changed, so a bad count leaves the component as it was. With two
    // inputs present at most 254 more are accepted, which keeps the total at kMaxInputs.
    if (count < 0 || m_inputs.size() < 2 ||
        static_cast<size_t>(count) > static_cast<size_t>(kMaxInputs) - m_inputs.size())
        throw CArchiveException(CArchiveException::badIndex);
    m_type = type;
    for (int32_t i = 0; i < count; ++i)
        m_inputs.push_back(NewInput(m_inputs.size()));
    ApplyType();
    m_inputs.back()->SetType(kConnectorTypeTemplate);
}

Gdiplus::RectF CInstSelector::GetRect(float zoom)
{
    // One unit is added on each side of the six-unit body. Four inputs give 5 rows and a height of
    // 11; the minimum of 3 rows gives 7.
    const int rows = std::max({3, GetInputCount() + 1, GetOutputCount() + 1});
    return ScaleRect(Gdiplus::RectF(static_cast<float>(m_x) - 1, static_cast<float>(m_y), 8,
                                    static_cast<float>(2 * rows + 1)),
                     zoom, true);
}

void CInstSelector::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g)
        return;
    const int rows = std::max(GetInputCount(), GetOutputCount());
    DrawStandardBody(g, pos, zoom, 6, rows, m_pSymbol ? m_pSymbol->GetName() : GetName());
    if (!m_outputs.empty())
    {
        Gdiplus::Pen pen(Gdiplus::Color(m_outputs[0]->GetTypeColour()), 0.4f * zoom);
        // The line starts at the selected input's row: selection s is input s + 1, whose row 2(s +
        // 1) + 3 is 5 + 2s. It ends at output 0 on row 3.
        const Gdiplus::PointF from = ScalePoint(
            Gdiplus::PointF(pos.X, pos.Y + 5 + 2 * static_cast<float>(m_selected)), zoom);
        const Gdiplus::PointF to = ScalePoint(Gdiplus::PointF(pos.X + 6, pos.Y + 3), zoom);
        g->DrawLine(&pen, from, to);
    }
    DrawConnectorsAndCaption(g, pos, zoom, 8);
}
