#include "components/stream/buses/CInstBusGroup.h"

#include "components/stream/buses/BusElements.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/StreamInitContext.h"
#include "platform/mfc/CArchive.h"

#include <algorithm>
#include <cmath>

using namespace bus_elements;

namespace
{
constexpr unsigned kNameId = 30445;
} // namespace

CInstBusGroup::CInstBusGroup(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstBusBase(typeId, engine, parent, x, y, kNameId, false)
{
}

CInstBusGroup::~CInstBusGroup()
{
    for (CInstInput* spare : m_spareInputs)
        delete spare;
    m_spareInputs.clear();
}

// ---- the element list ----

CInstInput* CInstBusGroup::NewInput(size_t index)
{
    auto* input = new CInstInput(this, 0, static_cast<int16_t>(3 + 2 * (index - 1)));
    input->SetType(kConnectorTypeTemplate);
    input->m_index = static_cast<uint8_t>(index);
    return input;
}

void CInstBusGroup::SyncInputs()
{
    SyncConnectors(
        m_inputs, 1, m_spareInputs, m_names.size(),
        [](CInstInput* i) { return i->GetLinkedType(); },
        [this](size_t index) { return NewInput(index); });
}

void CInstBusGroup::TrimInputs()
{
    TrimConnectors(m_inputs, 1, m_spareInputs, m_names.size());
}

void CInstBusGroup::ApplyNamesToInputs()
{
    for (size_t k = 1; k < m_inputs.size(); ++k)
    {
        CInstInput* input = m_inputs[k];
        if (k - 1 >= m_names.size())
        {
            input->SetType(kConnectorTypeTemplate);
            input->m_label = CString(kNotApplicable);
            continue;
        }
        input->m_label = m_names[k - 1];
        if (input->GetPrevType() == 0)
        {
            const int linked = input->GetLinkedType();
            input->SetType(linked ? linked : kConnectorTypeTemplate);
        }
    }
}

void CInstBusGroup::ReLinkStreamInputs()
{
    RefreshNames();
    SyncInputs();
    ApplyNamesToInputs();
}

void CInstBusGroup::Maintain()
{
    SyncInputs();
    TrimInputs();
    ApplyNamesToInputs();
}

CInstInput* CInstBusGroup::GetInput(int index)
{
    if (index < 0)
        return nullptr;
    if (index < GetInputCount())
        return m_inputs[static_cast<size_t>(index)];
    const size_t spare = static_cast<size_t>(index - GetInputCount());
    return spare < m_spareInputs.size() ? m_spareInputs[spare] : nullptr;
}

void CInstBusGroup::InputUnlinked(int inIndex)
{
    if (inIndex <= 0)
        return;
    if (inIndex < GetInputCount())
    {
        CInstInput* input = m_inputs[static_cast<size_t>(inIndex)];
        const int linked = input->GetLinkedType();
        input->SetType(linked ? linked : kConnectorTypeTemplate);
    }
    Maintain();
}

void CInstBusGroup::OutputUnlinked(int outIndex)
{
    CInst::OutputUnlinked(outIndex);
    ApplyNamesToInputs();
}

// ---- events ----

void CInstBusGroup::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
    {
        RefreshNames();
        Maintain();
        CSynth* engine = GetSynth();
        if (engine && !engine->IsStreamRebuildHeld())
        {
            EngineLock lock;
            engine->NotifyPreCompile();
        }
        return;
    }
    if (inIndex < GetInputCount() && !m_outputs.empty())
        m_outputs[0]->L2R_BusTriggerId(m_inputs[static_cast<size_t>(inIndex)]->m_label, stamp);
}

// ---- bus pulls: the plain pull of the first element of that name ----

CInstInput* CInstBusGroup::FirstNamed(const CString& name)
{
    EnsureNames();
    const size_t i = FindFirst(m_names, name);
    return i + 1 < m_inputs.size() && i < m_names.size() ? m_inputs[i + 1] : nullptr;
}

template <class Each> void CInstBusGroup::ForEachNamedInput(const CString& name, Each each)
{
    EnsureNames();
    ForEachNamed(m_names, name,
                 [&](size_t i)
                 {
                     if (i + 1 < m_inputs.size())
                         each(i, m_inputs[i + 1]);
                 });
}

#define KESTRUNE_BUS_GROUP_PULL(Ret, BusName, Name, Empty)                                         \
    Ret CInstBusGroup::BusName(CString name, uint32_t, int)                                        \
    {                                                                                              \
        CInstInput* input = FirstNamed(name);                                                      \
        return input ? input->Name(NewStamp()) : Empty;                                            \
    }
KESTRUNE_BUS_GROUP_PULL(float, R2L_BusGetFloat, R2L_GetFloat, 0.0f)
KESTRUNE_BUS_GROUP_PULL(int, R2L_BusGetInt, R2L_GetInt, 0)
KESTRUNE_BUS_GROUP_PULL(CString, R2L_BusGetString, R2L_GetString, CString())
KESTRUNE_BUS_GROUP_PULL(AreaValue*, R2L_BusGetArea, R2L_GetArea, nullptr)
KESTRUNE_BUS_GROUP_PULL(ColourValue*, R2L_BusGetColor, R2L_GetColor, nullptr)
KESTRUNE_BUS_GROUP_PULL(std::vector<int32_t>*, R2L_BusGetIntArray, R2L_GetIntArray, nullptr)
KESTRUNE_BUS_GROUP_PULL(std::vector<float>*, R2L_BusGetFloatArray, R2L_GetFloatArray, nullptr)
KESTRUNE_BUS_GROUP_PULL(std::vector<CString>*, R2L_BusGetStringArray, R2L_GetStringArray, nullptr)
KESTRUNE_BUS_GROUP_PULL(ColourMatrix*, R2L_BusGetColorMatrix, R2L_GetColorMatrix, nullptr)
#undef KESTRUNE_BUS_GROUP_PULL

PenValue* CInstBusGroup::R2L_BusGetPen(CString name, uint32_t, float zoom, int)
{
    CInstInput* input = FirstNamed(name);
    return input ? input->R2L_GetPen(NewStamp(), zoom) : nullptr;
}

void CInstBusGroup::R2L_BusGetNames(uint32_t, std::vector<CString>* names, int)
{
    EnsureNames();
    if (names)
        names->insert(names->end(), m_names.begin(), m_names.end());
}

// ---- the stream compile pass ----

void CInstBusGroup::R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next, int)
{
    EnsureNames();
    for (size_t i = 0; i < m_names.size() && i + 1 < m_inputs.size(); ++i)
        if (name.IsEmpty() || m_names[i] == name)
            m_inputs[i + 1]->R2L_AllocateOffsets(stamp, next);
}

void CInstBusGroup::R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code,
                                   int section, uint8_t* data, int* pos, int)
{
    ForEachNamedInput(name, [&](size_t, CInstInput* input)
                      { input->R2L_Compile(stamp, code, section, data, pos); });
}

int CInstBusGroup::R2L_BusGetOffset(CString name, int)
{
    const size_t i = FindFirst(m_names, name);
    if (i >= m_names.size() || i + 1 >= m_inputs.size())
        return 0;
    return m_inputs[i + 1]->GetStreamOffset();
}

void CInstBusGroup::R2L_BusInitData(CString name, uint32_t stamp, CSoundProcess* process,
                                    int channel, int)
{
    ForEachNamedInput(name, [&](size_t, CInstInput* input)
                      { input->R2L_InitDataForProcess(stamp, process, channel); });
}

// A first pass names the elements its bus end outputs reach and flags them; a later pass
// without a name initialises every element, and only the flagged ones (of the same first pass)
// keep the dispatcher's collecting flag.
void CInstBusGroup::R2L_BusInitSound(CString name, uint32_t stamp, StreamInitContext* dispatcher,
                                     int)
{
    EnsureNames();
    if (!dispatcher)
        return;
    if (static_cast<int32_t>(stamp) != m_initStamp && dispatcher->m_firstPass)
    {
        m_initStamp = static_cast<int32_t>(stamp);
        m_initByName.assign(m_inputs.size(), false);
    }
    if (!name.IsEmpty())
    {
        ForEachNamedInput(name,
                          [&](size_t i, CInstInput* input)
                          {
                              input->R2L_InitData(stamp, dispatcher);
                              if (i < m_initByName.size())
                                  m_initByName[i] = true;
                          });
        return;
    }
    if (dispatcher->m_stamp != m_initStamp)
        m_initByName.clear();
    const bool collecting = dispatcher->m_collecting;
    for (size_t i = 0; i < m_names.size() && i + 1 < m_inputs.size(); ++i)
    {
        if (m_initByName.empty() || i >= m_initByName.size() || !m_initByName[i])
            dispatcher->m_collecting = false;
        m_inputs[i + 1]->R2L_InitData(stamp, dispatcher);
        dispatcher->m_collecting = collecting;
    }
    m_initByName.clear();
}

void CInstBusGroup::R2L_BusSetInOutType(CString name, uint32_t stamp, int type, int)
{
    ForEachNamedInput(name,
                      [&](size_t, CInstInput* input)
                      {
                          input->SetType(type);
                          input->R2L_SetInOutType(stamp, type);
                      });
}

void CInstBusGroup::R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points,
                                                  int)
{
    EnsureNames();
    for (size_t i = 0; i < m_names.size() && i + 1 < m_inputs.size(); ++i)
        if (name.IsEmpty() || m_names[i] == name)
            m_inputs[i + 1]->R2L_GetPolyStreamEndPoints(stamp, points);
}

void CInstBusGroup::L2R_ReLink(uint32_t stamp, int inIndex)
{
    EnsureNames();
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_relinkStamp))
        return;
    if (inIndex >= 1 && static_cast<size_t>(inIndex) <= m_names.size() &&
        inIndex < GetInputCount() && !m_outputs.empty())
        m_outputs[0]->L2R_BusReLink(m_inputs[static_cast<size_t>(inIndex)]->m_label, stamp);
}

void CInstBusGroup::L2R_OffsetChange(CInst* source, int inIndex)
{
    EnsureNames();
    if (inIndex >= 1 && static_cast<size_t>(inIndex) <= m_names.size() &&
        inIndex < GetInputCount() && !m_outputs.empty())
        m_outputs[0]->L2R_BusOffsetChange(source, m_inputs[static_cast<size_t>(inIndex)]->m_label);
}

void CInstBusGroup::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int inIndex)
{
    EnsureNames();
    if (inIndex >= 1 && static_cast<size_t>(inIndex) <= m_names.size() && !m_outputs.empty())
        m_outputs[0]->L2R_BusGetPolyStreamEndPoints(m_names[static_cast<size_t>(inIndex - 1)],
                                                    stamp, points);
}

bool CInstBusGroup::L2R_StreamIsActive(uint32_t stamp, int)
{
    return !m_outputs.empty() && m_outputs[0]->L2R_StreamIsActive(stamp);
}

// ---- payload and size ----

void CInstBusGroup::SaveBinData(CArchive& ar)
{
    WriteCountAndWidth(ar, m_inputs.empty() ? 0 : m_inputs.size() - 1);
}

void CInstBusGroup::LoadBinData(CArchive& ar, int16_t version)
{
    const uint8_t count = ReadCountAndWidth(ar, version);
    while (m_inputs.size() < static_cast<size_t>(count) + 1)
        m_inputs.push_back(NewInput(m_inputs.size()));
    PlaceOutputs();
}

// ---- drawing ----

std::vector<CString> CInstBusGroup::ElementLabels()
{
    std::vector<CString> texts;
    for (size_t k = 1; k < m_inputs.size(); ++k)
        texts.push_back(k - 1 < m_names.size() ? m_inputs[k]->m_label : CString("*n/a"));
    return texts;
}
