// Voice layer filter (see CInstVoiceFilterLayer.h).
#include "components/stream/poly/CInstVoiceFilterLayer.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

CInstVoiceFilterLayer::CInstVoiceFilterLayer(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                             int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

CInstVoiceFilterLayer::~CInstVoiceFilterLayer() = default;

void CInstVoiceFilterLayer::ReadList(uint32_t stamp, int inIndex)
{
    if (inIndex < 1 || inIndex > 5 || inIndex >= GetInputCount())
        return;
    const std::vector<int32_t>* values =
        m_inputs[static_cast<size_t>(inIndex)]->R2L_GetIntArray(stamp);
    if (inIndex == 5)
    {
        if (values)
            m_layerMap = *values;
        else
            m_layerMap.clear();
        return;
    }
    m_ranges.Set(inIndex - 1, values);
    m_layerCount = static_cast<int32_t>(m_ranges.LayerCount());
}

void CInstVoiceFilterLayer::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    ReadList(stamp, inIndex);
}

void CInstVoiceFilterLayer::ReLinkStreamInputs()
{
    const uint32_t stamp = NewStamp();
    for (int i = 1; i <= 5; ++i)
        ReadList(stamp, i);
}

int CInstVoiceFilterLayer::Layer(float key, int velocity) const
{
    const size_t rows = m_ranges.LayerCount();
    for (size_t i = 0; i < rows; ++i)
        if (m_ranges.Holds<float>(i, key, static_cast<float>(velocity)))
            return i < m_layerMap.size() ? m_layerMap[i] : static_cast<int>(i);
    return -1;
}

void CInstVoiceFilterLayer::L2R_VoiceNew(uint32_t stamp, int32_t voiceId, int note, int velocity,
                                         int, CInst* source, int)
{
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceNew(stamp, voiceId, note, velocity,
                                   Layer(static_cast<float>(note), velocity), source);
}

void CInstVoiceFilterLayer::L2R_VoiceAttack(uint32_t stamp, int32_t voiceId, int note, int velocity,
                                            int, int)
{
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceAttack(stamp, voiceId, note, velocity,
                                      Layer(static_cast<float>(note), velocity));
}

void CInstVoiceFilterLayer::L2R_VoiceUpdate(uint32_t stamp, int32_t voiceId, int note, int velocity,
                                            int, int)
{
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceUpdate(stamp, voiceId, note, velocity,
                                      Layer(static_cast<float>(note), velocity));
}

void CInstVoiceFilterLayer::L2R_VoiceRelease(uint32_t stamp, int32_t voiceId, int note,
                                             int velocity, int, int)
{
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceRelease(stamp, voiceId, note, velocity,
                                       Layer(static_cast<float>(note), velocity));
}

void CInstVoiceFilterLayer::L2R_VoiceNewFiltered(uint32_t stamp, int32_t voiceId, float pitch,
                                                 float voiceValue, int, int velocity, CInst* source,
                                                 int)
{
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceNewFiltered(stamp, voiceId, pitch, voiceValue,
                                           Layer(pitch, velocity), velocity, source);
}

void CInstVoiceFilterLayer::L2R_VoiceEndFiltered(uint32_t stamp, int32_t voiceId, int)
{
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceEndFiltered(stamp, voiceId);
}
