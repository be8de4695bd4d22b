#include "components/stream/buses/CInstModMatrix.h"

#include "code/asm/StreamCodeBuffer.h"
#include "components/stream/buses/BusElements.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CInstStreamBase.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/StreamInitContext.h"
#include "gui/DrawingFunctions.h"
#include "gui/SchematicDrawing.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace
{
constexpr unsigned kNameId = 32341;
constexpr float kBodyWidth = 6;
constexpr int kMaxConnectors = 256;
constexpr uint32_t kNoLinesColour = 0xC8404040;

// movaps xmm0,[rbp+disp32]; addps xmm0,[rbp+disp32]; movaps [rbp+disp32],xmm0.
constexpr uint8_t kLoad[3] = {0x0F, 0x28, 0x85};
constexpr uint8_t kAdd[3] = {0x0F, 0x58, 0x85};
constexpr uint8_t kStore[3] = {0x0F, 0x29, 0x85};

bool IsReal(int type)
{
    return type != kConnectorTypeNone && type != kConnectorTypeTemplate;
}

// The types the sums can serve: single-precision float and boolean streams in 16-byte slots
// (adding all-ones masks keeps them all ones, so the sum of booleans is their OR).
bool IsSummable(int type)
{
    return IsConnectorTypeInClass(type, kTypeClassStream) && GetStreamSlotSize(type) == 16;
}

int16_t RowY(size_t index)
{
    return static_cast<int16_t>(3 + 2 * index);
}

// One routing number: an optionally signed decimal integer (int32), blanks around it
// allowed; -1 for anything else, which no pair accepts.
int ParseIndex(std::string_view piece)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = piece.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return -1;
    piece = piece.substr(first, piece.find_last_not_of(kBlanks) - first + 1);
    if (piece.size() > 1 && piece[0] == '+' && piece[1] != '-')
        piece.remove_prefix(1);
    int value = -1;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size())
        return -1;
    return value;
}

void AppendSlotInstruction(StreamCodeBuffer* code, int* pos, const uint8_t (&opcode)[3],
                           int32_t offset)
{
    uint8_t bytes[7];
    std::memcpy(bytes, opcode, 3);
    std::memcpy(bytes + 3, &offset, 4);
    code->AppendBytes(bytes, sizeof bytes, pos);
}
} // namespace

CInstModMatrix::CInstModMatrix(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y), m_outputType(kConnectorTypeTemplate),
      m_inputType(kConnectorTypeTemplate), m_savedType(kConnectorTypeTemplate)
{
    // The description gives the routing input, the spare input and the spare output; a
    // matrix made without one gets the same three.
    if (m_inputs.empty())
        AppendInput(kConnectorTypeString, 0, RowY(0));
    if (m_inputs.size() < 2)
        AppendInput(kConnectorTypeTemplate, 0, RowY(1));
    if (m_outputs.empty())
        AppendOutput(kConnectorTypeTemplate, static_cast<int16_t>(kBodyWidth), RowY(0));
    ParseRouting(m_routingText);
}

CInstModMatrix::~CInstModMatrix()
{
    for (CInstInput* input : m_spareInputs)
        delete input;
    for (CInstOutput* output : m_spareOutputs)
        delete output;
}

CString CInstModMatrix::GetName()
{
    return LoadResourceString(kNameId);
}

CString CInstModMatrix::GetHelp()
{
    return LoadResourceString(kNameId);
}

bool CInstModMatrix::IsStream() const
{
    return IsSummable(m_outputType);
}

int CInstModMatrix::RoutedSourceCount() const
{
    return std::min(GetSourceCount(), static_cast<int>(m_destinationsOfSource.size()));
}

bool CInstModMatrix::IsSourceIndex(int source) const
{
    return source >= 0 && source < GetSourceCount();
}

// ---- routing ----

void CInstModMatrix::ParseRouting(const CString& text)
{
    const size_t sources = static_cast<size_t>(std::max(0, GetSourceCount()));
    const size_t destinations = static_cast<size_t>(std::max(0, GetDestinationCount()));
    m_destinationsOfSource.assign(sources, {});
    m_sourcesOfDestination.assign(destinations, {});
    m_routingDirty = false;
    const std::string_view all(text.GetString(), static_cast<size_t>(text.GetLength()));
    if (all.empty())
        return;
    int pending = -2; // the source number of a pair begun (-2: none begun)
    for (size_t start = 0; start <= all.size();)
    {
        size_t comma = all.find(',', start);
        if (comma == std::string_view::npos)
            comma = all.size();
        const int value = ParseIndex(all.substr(start, comma - start));
        if (pending == -2)
            pending = value;
        else
        {
            const int source = pending;
            const int destination = value;
            pending = -2;
            if (source >= 0 && destination >= 0 && static_cast<size_t>(source) < sources &&
                static_cast<size_t>(destination) < destinations)
            {
                m_destinationsOfSource[static_cast<size_t>(source)].push_back(destination);
                m_sourcesOfDestination[static_cast<size_t>(destination)].push_back(source);
            }
        }
        start = comma + 1;
    }
}

void CInstModMatrix::ResetRouting()
{
    for (auto& list : m_destinationsOfSource)
        list.clear();
    for (auto& list : m_sourcesOfDestination)
        list.clear();
}

bool CInstModMatrix::IsEngineLoading()
{
    CSynth* engine = GetSynth();
    return engine && (engine->IsLoadingPlugin() || engine->IsLoadingContents());
}

void CInstModMatrix::ApplyRoutingFromInput(uint32_t stamp)
{
    const CString text = m_inputs.empty() ? CString() : m_inputs[0]->R2L_GetString(stamp);
    ParseRouting(text);
    if (text == m_routingText)
        return;
    m_routingText = text;
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    if (!IsEngineLoading() && m_offsetsAllocated && IsStream())
        bus_elements::RelinkStreamOutputs(*this, *engine);
    if (engine->GetViewedModule() && engine->GetViewedModule() == m_pParent)
        engine->RedrawItem(this, false, nullptr, false, false);
}

void CInstModMatrix::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0 || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_triggerStamp))
        return;
    ApplyRoutingFromInput(stamp);
}

// ---- connector lists ----

CInstInput* CInstModMatrix::TakeInput()
{
    const size_t index = m_inputs.size();
    CInstInput* input = nullptr;
    if (!m_spareInputs.empty())
    {
        input = m_spareInputs.back();
        m_spareInputs.pop_back();
    }
    else
        input = new CInstInput(this, m_inputs.empty() ? 0 : m_inputs.back()->m_offsetX, 0);
    input->m_offsetY = RowY(index);
    input->m_index = static_cast<uint8_t>(index);
    input->SetType(kConnectorTypeTemplate);
    m_inputs.push_back(input);
    return input;
}

CInstOutput* CInstModMatrix::TakeOutput()
{
    const size_t index = m_outputs.size();
    CInstOutput* output = nullptr;
    if (!m_spareOutputs.empty())
    {
        output = m_spareOutputs.back();
        m_spareOutputs.pop_back();
    }
    else
        output = new CInstOutput(
            this,
            m_outputs.empty() ? static_cast<int16_t>(kBodyWidth) : m_outputs.back()->m_offsetX, 0);
    output->m_offsetY = RowY(index);
    output->m_index = static_cast<uint8_t>(index);
    output->SetType(kConnectorTypeTemplate);
    m_outputs.push_back(output);
    return output;
}

bool CInstModMatrix::GrowStep()
{
    if (m_inputs.size() >= kMaxConnectors || m_outputs.size() >= kMaxConnectors)
        return false;
    m_inputs.back()->SetType(m_inputType);
    TakeInput();
    m_outputs.back()->SetType(m_outputType);
    TakeOutput();
    return true;
}

bool CInstModMatrix::GrowUntilSpareFollows(int index, bool inputs)
{
    if (index < 0 || index >= kMaxConnectors)
        return false;
    auto count = [&] { return inputs ? GetInputCount() : GetOutputCount(); };
    bool grown = false;
    while (index >= count() - 1 && GrowStep())
        grown = true;
    if (grown)
        ParseRouting(m_routingText);
    return index < count() - 1;
}

CInstInput* CInstModMatrix::GetLinkInput(int16_t index)
{
    return GrowUntilSpareFollows(index, true) ? m_inputs[static_cast<size_t>(index)] : nullptr;
}

CInstOutput* CInstModMatrix::GetLinkOutput(int16_t index)
{
    return GrowUntilSpareFollows(index, false) ? m_outputs[static_cast<size_t>(index)] : nullptr;
}

void CInstModMatrix::AddSpareWhereLinked()
{
    if (m_inputs.back()->GetLinkCount() > 0 && m_inputs.size() < kMaxConnectors)
    {
        m_inputs.back()->SetType(m_inputType);
        TakeInput();
    }
    if (m_outputs.back()->GetLinkCount() > 0 && m_outputs.size() < kMaxConnectors)
    {
        m_outputs.back()->SetType(m_outputType);
        TakeOutput();
    }
}

void CInstModMatrix::TrimTrailing()
{
    while (m_inputs.size() > 3 && m_inputs.back()->GetLinkCount() == 0 &&
           m_inputs[m_inputs.size() - 2]->GetLinkCount() == 0)
    {
        m_spareInputs.push_back(m_inputs.back());
        m_inputs.pop_back();
    }
    while (m_outputs.size() > 2 && m_outputs.back()->GetLinkCount() == 0 &&
           m_outputs[m_outputs.size() - 2]->GetLinkCount() == 0)
    {
        m_spareOutputs.push_back(m_outputs.back());
        m_outputs.pop_back();
    }
    m_inputs.back()->SetType(kConnectorTypeTemplate);
    m_outputs.back()->SetType(kConnectorTypeTemplate);
}

void CInstModMatrix::ApplyTypes()
{
    for (size_t i = 1; i + 1 < m_inputs.size(); ++i)
        m_inputs[i]->SetType(m_inputType);
    for (size_t i = 0; i + 1 < m_outputs.size(); ++i)
        m_outputs[i]->SetType(m_outputType);
    m_inputs.back()->SetType(kConnectorTypeTemplate);
    m_outputs.back()->SetType(kConnectorTypeTemplate);
}

void CInstModMatrix::AdoptTypes(bool inputChange, int linkedType)
{
    if (inputChange)
    {
        if (m_outputType == kConnectorTypeTemplate && IsReal(linkedType))
            m_outputType = m_inputType = linkedType;
        else if (m_outputType == kConnectorTypeTemplate && m_inputs.size() > 2)
            m_outputType = m_inputType = m_savedType;
    }
    else if (m_inputType == kConnectorTypeTemplate && IsReal(linkedType))
        m_inputType = linkedType;
    // The sums are single-precision adds over 16-byte slots: anything else becomes Stream,
    // and the source inputs convert what feeds them.
    if (IsReal(m_outputType) && !IsSummable(m_outputType))
        m_outputType = m_inputType = kConnectorTypeStream;
    ApplyTypes();
    if (m_inputs.size() == 2 && m_outputs.size() == 1 && m_inputs[1]->GetLinkCount() == 0 &&
        m_outputs[0]->GetLinkCount() == 0)
    {
        m_outputType = m_inputType = kConnectorTypeTemplate;
        ApplyTypes();
    }
}

void CInstModMatrix::InputUnlinked(int inIndex)
{
    // The routing text's own input does not choose the stream type.
    const bool source = inIndex >= 1 && inIndex < GetInputCount();
    const int linked = source ? m_inputs[static_cast<size_t>(inIndex)]->GetLinkedType() : 0;
    AddSpareWhereLinked();
    TrimTrailing();
    if (source)
        AdoptTypes(true, linked);
    if (inIndex == 0 && m_inputs[0]->GetLinkCount() == 0)
        ResetRouting();
    RebuildRouting();
}

void CInstModMatrix::OutputUnlinked(int outIndex)
{
    const int linked =
        outIndex >= 0 && outIndex < GetOutputCount()
            ? m_outputs[static_cast<size_t>(outIndex)]->GetLinkedInputType(NewStamp())
            : kConnectorTypeTemplate;
    AddSpareWhereLinked();
    TrimTrailing();
    AdoptTypes(false, linked);
    RebuildRouting();
}

void CInstModMatrix::RebuildRouting()
{
    // While a schematic loads, what feeds the routing input may not hold its text yet: the
    // loaded text stays in force until the next drawing reads the input.
    if (IsEngineLoading())
    {
        ParseRouting(m_routingText);
        m_routingDirty = true;
        return;
    }
    ApplyRoutingFromInput(NewStamp());
}

// ---- the stream passes ----

void CInstModMatrix::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    if (!IsStream() || !next || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_allocationStamp))
        return;
    m_destinationOffsets.clear();
    for (size_t i = 0; i < m_outputs.size(); ++i)
    {
        m_destinationOffsets.push_back(*next);
        *next += 16;
    }
    for (int s = 0; s < GetSourceCount(); ++s)
        m_inputs[static_cast<size_t>(s + 1)]->R2L_AllocateOffsets(stamp, next);
    m_offsetsAllocated = true;
}

int CInstModMatrix::R2L_GetOffset(int outIndex)
{
    if (outIndex < 0 || outIndex >= static_cast<int>(m_destinationOffsets.size()))
        return 0;
    return m_destinationOffsets[static_cast<size_t>(outIndex)];
}

void CInstModMatrix::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data,
                                 int* pos, int)
{
    if (!IsStream() || section < 0 || section > 3 ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_compileStamps[section]))
        return;
    const int sources = RoutedSourceCount();
    for (int s = 0; s < sources; ++s)
        if (!m_destinationsOfSource[static_cast<size_t>(s)].empty())
            m_inputs[static_cast<size_t>(s + 1)]->R2L_Compile(stamp, code, section, data, pos);
    if (!code || !pos)
        return;
    const size_t destinations = m_sourcesOfDestination.size();
    if (m_destinationOffsets.size() < destinations)
    {
        // No slots were allocated for these destinations: code patched without them must
        // not run.
        code->refused = true;
        return;
    }
    for (size_t d = 0; d < destinations; ++d)
    {
        const std::vector<int>& from = m_sourcesOfDestination[d];
        if (from.empty())
            continue;
        for (size_t k = 0; k < from.size(); ++k)
        {
            const int offset = IsSourceIndex(from[k])
                                   ? m_inputs[static_cast<size_t>(from[k] + 1)]->GetStreamOffset()
                                   : -1;
            if (offset < 0)
            {
                code->refused = true;
                return;
            }
            AppendSlotInstruction(code, pos, k == 0 ? kLoad : kAdd, offset);
        }
        AppendSlotInstruction(code, pos, kStore, m_destinationOffsets[d]);
    }
    if (section != 1)
        return;
    // Destinations without sources copy the zero area's slot.
    bool loaded = false;
    for (size_t d = 0; d < destinations; ++d)
    {
        if (!m_sourcesOfDestination[d].empty())
            continue;
        if (!loaded)
            AppendSlotInstruction(code, pos, kLoad, kZeroSlot);
        loaded = true;
        AppendSlotInstruction(code, pos, kStore, m_destinationOffsets[d]);
    }
}

void CInstModMatrix::R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex)
{
    if (!IsStream() || !context)
        return;
    auto routed = [&](int s)
    {
        const std::vector<int>& to = m_destinationsOfSource[static_cast<size_t>(s)];
        return std::find(to.begin(), to.end(), outIndex) != to.end();
    };
    const int sources = RoutedSourceCount();
    // The routed sources first, so that a source routed here is not first reached with the
    // flag cleared.
    for (int s = 0; s < sources; ++s)
        if (routed(s))
            m_inputs[static_cast<size_t>(s + 1)]->R2L_InitData(stamp, context);
    if (context->m_firstPass)
        return;
    const bool collecting = context->m_collecting;
    context->m_collecting = false;
    for (int s = 0; s < sources; ++s)
        if (!routed(s))
            m_inputs[static_cast<size_t>(s + 1)]->R2L_InitData(stamp, context);
    context->m_collecting = collecting;
}

void CInstModMatrix::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                            int)
{
    if (!IsStream() || channel < 0 || channel > 3 ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_processInitStamps[channel]))
        return;
    for (int s = 0; s < RoutedSourceCount(); ++s)
    {
        CInstInput* input = m_inputs[static_cast<size_t>(s + 1)];
        if (!process || !m_destinationsOfSource[static_cast<size_t>(s)].empty())
        {
            input->R2L_InitDataForProcess(stamp, process, channel);
            continue;
        }
        // A source that reaches no destination decides nothing about the voice's end.
        const bool registers = process->RegistersEnvelopes();
        process->SetEnvelopeRegistration(false);
        input->R2L_InitDataForProcess(stamp, process, channel);
        process->SetEnvelopeRegistration(registers);
    }
}

void CInstModMatrix::R2L_SetInOutType(uint32_t stamp, int type, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_typeStamp))
        return;
    const int first = m_outputs[0]->GetType();
    const bool floats = IsConnectorTypeInClass(first, kTypeClassFloatStream) &&
                        IsConnectorTypeInClass(type, kTypeClassFloatStream);
    const bool booleans = IsConnectorTypeInClass(first, kTypeClassBoolStream) &&
                          IsConnectorTypeInClass(type, kTypeClassBoolStream);
    if (!floats && !booleans)
        return;
    for (int s = 0; s < GetSourceCount(); ++s)
    {
        CInstInput* input = m_inputs[static_cast<size_t>(s + 1)];
        input->SetType(type);
        input->R2L_SetInOutType(stamp, type);
    }
    for (size_t i = 0; i + 1 < m_outputs.size(); ++i)
        m_outputs[i]->SetType(type);
    m_inputType = m_outputType = type;
}

void CInstModMatrix::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int)
{
    if (!IsStream() || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_endPointStamp))
        return;
    for (int s = 0; s < GetSourceCount(); ++s)
        m_inputs[static_cast<size_t>(s + 1)]->R2L_GetPolyStreamEndPoints(stamp, points);
    for (CInstOutput* output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(stamp, points);
}

void CInstModMatrix::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int)
{
    if (!IsStream() || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_endPointStamp))
        return;
    for (CInstOutput* output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(stamp, points);
    for (int s = 0; s < GetSourceCount(); ++s)
        m_inputs[static_cast<size_t>(s + 1)]->R2L_GetPolyStreamEndPoints(stamp, points);
}

void CInstModMatrix::L2R_ReLink(uint32_t stamp, int)
{
    if (!IsStream() || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_relinkStamp))
        return;
    for (size_t d = 0; d < m_sourcesOfDestination.size() && d < m_outputs.size(); ++d)
    {
        if (m_sourcesOfDestination[d].empty())
            continue;
        m_outputs[d]->L2R_OffsetChange(this);
        m_outputs[d]->L2R_ReLink(stamp);
    }
}

bool CInstModMatrix::L2R_StreamIsActive(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_activeStamp))
        return m_active;
    m_active = std::any_of(m_outputs.begin(), m_outputs.end(),
                           [stamp](CInstOutput* o) { return o->L2R_StreamIsActive(stamp); });
    return m_active;
}

// ---- payload ----

void CInstModMatrix::SaveBinData(CArchive& ar)
{
    ar << m_inputType;
    ar << static_cast<int32_t>(GetSourceCount());
    ar << static_cast<int32_t>(GetDestinationCount());
    ar << m_routingText;
}

void CInstModMatrix::LoadBinData(CArchive& ar, int16_t)
{
    int32_t type = 0;
    int32_t sources = 0;
    int32_t destinations = 0;
    CString text;
    ar >> type >> sources >> destinations;
    if (sources < 0 || sources > kMaxSources || destinations < 0 || destinations > kMaxDestinations)
        throw CArchiveException(CArchiveException::badIndex);
    ar >> text;
    m_outputType = m_inputType = m_savedType = type;
    m_routingText = text;
    while (m_inputs.size() < static_cast<size_t>(sources) + 2)
        TakeInput();
    while (m_outputs.size() < static_cast<size_t>(destinations) + 1)
        TakeOutput();
    if (IsReal(m_outputType) && !IsSummable(m_outputType))
        m_outputType = m_inputType = kConnectorTypeStream;
    ApplyTypes();
    ParseRouting(m_routingText);
}

// ---- size and drawing ----

Gdiplus::RectF CInstModMatrix::GetRect(float zoom)
{
    const int rows = std::max(GetInputCount(), GetOutputCount());
    return ScaleRect(Gdiplus::RectF(static_cast<float>(m_x) - 1, static_cast<float>(m_y),
                                    kBodyWidth + 2, static_cast<float>(2 * rows + 3)),
                     zoom, true);
}

void CInstModMatrix::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g)
        return;
    if (m_routingDirty)
        ApplyRoutingFromInput(NewStamp());
    const int rows = std::max(GetInputCount(), GetOutputCount());
    if (IsShadowOptionOn())
    {
        DrawStandardBoxShadow(g, pos, zoom, kBodyWidth, rows);
        DrawConnectorsAt(g, pos, zoom, 1);
    }
    DrawStandardBox(g, pos, zoom, kBodyWidth, rows, GetName());
    uint32_t colour = kNoLinesColour;
    if (IsReal(m_outputs[0]->GetType()))
        colour = m_outputs[0]->GetTypeColour();
    else
        for (int s = 0; s < GetSourceCount(); ++s)
            if (m_inputs[static_cast<size_t>(s + 1)]->GetLinkCount() > 0)
            {
                colour = m_inputs[static_cast<size_t>(s + 1)]->GetTypeColour();
                break;
            }
    Gdiplus::Pen pen(Gdiplus::Color(colour), 0.4f * zoom);
    for (size_t s = 0; s < m_destinationsOfSource.size(); ++s)
        for (int d : m_destinationsOfSource[s])
            g->DrawLine(&pen, pos.X * zoom, (pos.Y + 5 + 2 * static_cast<float>(s)) * zoom,
                        (pos.X + kBodyWidth) * zoom,
                        (pos.Y + 3 + 2 * static_cast<float>(d)) * zoom);
    DrawConnectorsAt(g, pos, zoom, 0);
    DrawLabelBubble(g, m_caption, Gdiplus::PointF(pos.X, pos.Y - 1.5f), 8, zoom);
}
