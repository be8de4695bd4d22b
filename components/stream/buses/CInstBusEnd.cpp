#include "components/stream/buses/CInstBusEnd.h"

#include "code/asm/CodeCache.h"
#include "code/asm/StreamCodeBuffer.h"
#include "components/stream/buses/BusElements.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/StreamInitContext.h"
#include "platform/mfc/CArchive.h"
#include "platform/text/GridOffset.h"

#include <algorithm>
#include <cmath>

using namespace bus_elements;

namespace
{
constexpr unsigned kNameId = 30696;
constexpr int kSlot = 32;

bool IsStreamType(int type)
{
    return IsConnectorTypeInClass(type, kTypeClassStream);
}
bool IsFloatStreamType(int type)
{
    return IsConnectorTypeInClass(type, kTypeClassFloatStream);
}
} // namespace

CInstBusEnd::CInstBusEnd(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstBusBase(typeId, engine, parent, x, y, kNameId, true)
{
}

CInstBusEnd::~CInstBusEnd()
{
    for (CInstOutput* spare : m_spareOutputs)
        delete spare;
    m_spareOutputs.clear();
}

// ---- the element list ----

bool CInstBusEnd::IsElement(int outIndex) const
{
    return outIndex >= 0 && static_cast<size_t>(outIndex) < m_names.size();
}

bool CInstBusEnd::RefreshNames()
{
    const bool text = CInstBusBase::RefreshNames();
    m_triggerStamps.assign(m_names.size(), -1);
    return text;
}

CInstOutput* CInstBusEnd::NewOutput(size_t index)
{
    auto* output = new CInstOutput(this, SaturateToInt16(std::floor(m_width)),
                                   static_cast<int16_t>(3 + 2 * index));
    output->SetType(kConnectorTypeTemplate);
    output->m_index = static_cast<uint8_t>(index);
    return output;
}

void CInstBusEnd::SyncOutputs()
{
    SyncConnectors(
        m_outputs, 0, m_spareOutputs, m_names.size(),
        [this](CInstOutput* o) { return o->GetLinkedInputType(NewStamp()); },
        [this](size_t index) { return NewOutput(index); });
}

void CInstBusEnd::TrimOutputs()
{
    TrimConnectors(m_outputs, 0, m_spareOutputs, m_names.size());
}

void CInstBusEnd::ReleaseStreamType(int outIndex)
{
    CInstOutput* output = m_outputs[static_cast<size_t>(outIndex)];
    if (output->GetLinkCount() == 0 && IsFloatStreamType(output->GetType()) &&
        IsElement(outIndex) && m_inputs.size() > 1)
        m_inputs[1]->R2L_BusSetInOutType(m_names[static_cast<size_t>(outIndex)], NewStamp(),
                                         kConnectorTypeStream);
}

void CInstBusEnd::ApplyNamesToOutputs()
{
    for (size_t k = 0; k < m_outputs.size(); ++k)
    {
        CInstOutput* output = m_outputs[k];
        if (k >= m_names.size())
        {
            output->SetType(kConnectorTypeTemplate);
            output->m_label = CString(kNotApplicable);
            continue;
        }
        output->m_label = m_names[k];
        int type = output->GetLinkedInputType(NewStamp());
        if (type == 0)
        {
            ReleaseStreamType(static_cast<int>(k));
            type = kConnectorTypeTemplate;
        }
        if (IsStreamType(type) && m_inputs.size() > 1)
            m_inputs[1]->R2L_BusSetInOutType(m_names[k], NewStamp(), type);
        output->SetType(type);
    }
}

void CInstBusEnd::ReLinkStreamInputs()
{
    RefreshNames();
    SyncOutputs();
    ApplyNamesToOutputs();
}

void CInstBusEnd::AfterNamesChange(uint32_t stamp)
{
    RefreshNames();
    SyncOutputs();
    TrimOutputs();
    ApplyNamesToOutputs();
    for (CInstOutput* output : m_outputs)
        output->L2R_TriggerId(stamp);
    CSynth* engine = GetSynth();
    if (!engine || engine->IsStreamRebuildHeld())
        return;
    const bool streams =
        std::any_of(m_outputs.begin(), m_outputs.end(),
                    [](CInstOutput* o) {
                        return IsStreamType(o->GetType()) || o->GetType() == kConnectorTypeTemplate;
                    });
    if (!streams)
        return;
    EngineLock lock;
    engine->NotifyPreCompile();
}

void CInstBusEnd::OutputUnlinked(int outIndex)
{
    if (outIndex >= 0 && outIndex < GetOutputCount())
    {
        CInstOutput* output = m_outputs[static_cast<size_t>(outIndex)];
        int type = output->GetLinkedInputType(NewStamp());
        if (type == 0)
        {
            ReleaseStreamType(outIndex);
            type = kConnectorTypeTemplate;
        }
        output->SetType(type);
    }
    SyncOutputs();
    TrimOutputs();
    ApplyNamesToOutputs();
}

// ---- events ----

void CInstBusEnd::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
    {
        AfterNamesChange(stamp);
        return;
    }
    EnsureNames();
    for (CInstOutput* output : m_outputs)
        output->L2R_TriggerId(stamp);
}

void CInstBusEnd::L2R_BusTriggerId(CString name, uint32_t stamp, int)
{
    EnsureNames();
    ForEachNamed(m_names, name,
                 [&](size_t i)
                 {
                     if (i >= m_triggerStamps.size() || i >= m_outputs.size())
                         return;
                     if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_triggerStamps[i]))
                         m_outputs[i]->L2R_TriggerId(stamp);
                 });
}

int CInstBusEnd::L2R_BusGetInputType(CString name, uint32_t stamp, int)
{
    EnsureNames();
    const size_t i = FindFirst(m_names, name);
    if (i >= m_names.size() || i >= m_outputs.size())
        return 0;
    return m_outputs[i]->GetLinkedInputType(stamp);
}

// ---- pulls: the bus form of the same pull with the element's name ----

#define KESTRUNE_BUS_END_PULL(Ret, Name, BusName, Empty)                                           \
    Ret CInstBusEnd::Name(uint32_t stamp, int outIndex)                                            \
    {                                                                                              \
        EnsureNames();                                                                             \
        if (!IsElement(outIndex) || m_inputs.size() < 2)                                           \
            return Empty;                                                                          \
        return m_inputs[1]->BusName(m_names[static_cast<size_t>(outIndex)], stamp);                \
    }
KESTRUNE_BUS_END_PULL(int, R2L_GetInt, R2L_BusGetInt, 0)
KESTRUNE_BUS_END_PULL(float, R2L_GetFloat, R2L_BusGetFloat, 0.0f)
KESTRUNE_BUS_END_PULL(CString, R2L_GetString, R2L_BusGetString, CString())
KESTRUNE_BUS_END_PULL(AreaValue*, R2L_GetArea, R2L_BusGetArea, nullptr)
KESTRUNE_BUS_END_PULL(ColourValue*, R2L_GetColor, R2L_BusGetColor, nullptr)
KESTRUNE_BUS_END_PULL(std::vector<int32_t>*, R2L_GetIntArray, R2L_BusGetIntArray, nullptr)
KESTRUNE_BUS_END_PULL(std::vector<float>*, R2L_GetFloatArray, R2L_BusGetFloatArray, nullptr)
KESTRUNE_BUS_END_PULL(std::vector<CString>*, R2L_GetStringArray, R2L_BusGetStringArray, nullptr)
KESTRUNE_BUS_END_PULL(ColourMatrix*, R2L_GetColorMatrix, R2L_BusGetColorMatrix, nullptr)
#undef KESTRUNE_BUS_END_PULL

bool CInstBusEnd::R2L_GetBoolean(uint32_t stamp, int outIndex)
{
    return R2L_GetInt(stamp, outIndex) != 0;
}

PenValue* CInstBusEnd::R2L_GetPen(uint32_t stamp, float zoom, int outIndex)
{
    EnsureNames();
    if (!IsElement(outIndex) || m_inputs.size() < 2)
        return nullptr;
    return m_inputs[1]->R2L_BusGetPen(m_names[static_cast<size_t>(outIndex)], stamp, zoom);
}

// ---- payload and size ----

void CInstBusEnd::SaveBinData(CArchive& ar)
{
    WriteCountAndWidth(ar, m_outputs.size());
}

void CInstBusEnd::LoadBinData(CArchive& ar, int16_t version)
{
    const uint8_t count = ReadCountAndWidth(ar, version);
    while (m_outputs.size() < count)
        m_outputs.push_back(NewOutput(m_outputs.size()));
}

// ---- the stream compile pass ----

void CInstBusEnd::R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex)
{
    EnsureNames();
    if (!IsElement(outIndex) || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_allocStamp))
        return;
    m_baseOffset = *next;
    *next = R2L_GetOffset(GetOutputCount());
    if (m_inputs.size() > 1)
        m_inputs[1]->R2L_BusAllocateOffsets(CString(), stamp, next);
}

int CInstBusEnd::R2L_GetOffset(int outIndex)
{
    int streams = 0;
    for (int i = 0; i < outIndex && i < GetOutputCount(); ++i)
        if (IsStreamType(m_outputs[static_cast<size_t>(i)]->GetType()))
            ++streams;
    return m_baseOffset + kSlot + kSlot * streams;
}

void CInstBusEnd::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data,
                              int* pos, int outIndex)
{
    EnsureNames();
    if (!IsElement(outIndex) || m_inputs.size() < 2 || outIndex >= GetOutputCount())
        return;
    const CString& name = m_names[static_cast<size_t>(outIndex)];
    CInstInput* bus = m_inputs[1];
    bus->R2L_BusCompile(name, stamp, code, section, data, pos);
    if (!code)
        return;
    const int type = m_outputs[static_cast<size_t>(outIndex)]->GetType();
    const int ioOffsets[2] = {bus->R2L_BusGetOffset(name), R2L_GetOffset(outIndex)};
    const int kinds[2] = {LoadGlueKind(type), StoreGlueKind(type)};
    for (int piece = 0; piece < 2; ++piece)
    {
        std::unique_ptr<CompiledCode> glue = CloneGlueCode(kinds[piece]);
        if (!glue)
            continue;
        glue->SetVariableOffset("io", ioOffsets[piece]);
        glue->SetVariableOffset("tmp", m_baseOffset);
        code->AppendSection(glue.get(), section, pos);
    }
}

void CInstBusEnd::R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex)
{
    EnsureNames();
    if (!IsElement(outIndex) || m_inputs.size() < 2)
        return;
    const bool firstPass = context && context->m_firstPass;
    m_inputs[1]->R2L_BusInitSound(firstPass ? m_names[static_cast<size_t>(outIndex)] : CString(),
                                  stamp, context);
}

void CInstBusEnd::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                         int outIndex)
{
    EnsureNames();
    if (IsElement(outIndex) && m_inputs.size() > 1)
        m_inputs[1]->R2L_BusInitData(m_names[static_cast<size_t>(outIndex)], stamp, process,
                                     channel);
}

void CInstBusEnd::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int outIndex)
{
    EnsureNames();
    if (IsElement(outIndex) && m_inputs.size() > 1)
        m_inputs[1]->R2L_BusGetPolyStreamEndPoints(m_names[static_cast<size_t>(outIndex)], stamp,
                                                   points);
}

void CInstBusEnd::R2L_SetInOutType(uint32_t stamp, int type, int outIndex)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_typeStamp))
        return;
    if (outIndex >= 0 && outIndex < GetOutputCount())
        m_outputs[static_cast<size_t>(outIndex)]->SetType(type);
    if (m_names.empty() && !m_inputs.empty() && m_inputs[0]->GetLinkCount() > 0)
    {
        RefreshNames();
        SyncOutputs();
        ApplyNamesToOutputs();
    }
    if (IsElement(outIndex) && m_inputs.size() > 1)
        m_inputs[1]->R2L_BusSetInOutType(m_names[static_cast<size_t>(outIndex)], stamp, type);
}

bool CInstBusEnd::L2R_StreamIsActive(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_activeStamp))
        return m_active;
    m_active = false;
    for (CInstOutput* output : m_outputs)
    {
        const int type = output->GetType();
        if ((IsFloatStreamType(type) || type == kConnectorTypeTemplate) &&
            output->L2R_StreamIsActive(stamp))
        {
            m_active = true;
            break;
        }
    }
    return m_active;
}

void CInstBusEnd::L2R_BusReLink(CString, uint32_t stamp, int)
{
    for (CInstOutput* output : m_outputs)
        if (IsFloatStreamType(output->GetType()))
            output->L2R_ReLink(stamp);
}

void CInstBusEnd::L2R_BusOffsetChange(CInst* source, CString name, int)
{
    EnsureNames();
    ForEachNamed(m_names, name,
                 [&](size_t i)
                 {
                     if (i < m_outputs.size())
                         m_outputs[i]->L2R_OffsetChange(source);
                 });
}

void CInstBusEnd::L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                                int)
{
    EnsureNames();
    for (size_t i = 0; i < m_outputs.size(); ++i)
        if (name.IsEmpty() || (i < m_names.size() && m_names[i] == name))
            m_outputs[i]->L2R_GetPolyStreamEndPoints(stamp, points);
}

// ---- drawing ----

std::vector<CString> CInstBusEnd::ElementLabels()
{
    std::vector<CString> texts;
    for (size_t k = 0; k < m_outputs.size(); ++k)
        texts.push_back(k < m_names.size() ? m_outputs[k]->m_label : CString("*n/a"));
    return texts;
}
