// Voice layer filter (see CInstVoiceFilterLayer.h).
#include "components/stream/poly/CInstVoiceFilterLayer.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

#include <algorithm>

CInstVoiceFilterLayer::CInstVoiceFilterLayer(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                             int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

CInstVoiceFilterLayer::~CInstVoiceFilterLayer() = default;

void CInstVoiceFilterLayer::ReadList(uint32_t stamp, int inIndex)
{
    std::vector<int32_t>* lists[] = {nullptr,          &m_lowNotes,       &m_highNotes,
                                     &m_lowVelocities, &m_highVelocities, &m_layerMap};
    if (inIndex < 1 || inIndex > 5 || inIndex >= GetInputCount())
        return;
    const std::vector<int32_t>* values =
        m_inputs[static_cast<size_t>(inIndex)]->R2L_GetIntArray(stamp);
    std::vector<int32_t>& list = *lists[inIndex];
    if (values)
        list = *values;
    else
        list.clear();
    if (inIndex <= 4)
        m_layerCount =
            static_cast<int32_t>(std::max({m_lowNotes.size(), m_highNotes.size(),
                                           m_lowVelocities.size(), m_highVelocities.size()}));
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
    const size_t rows = std::max(
        {m_lowNotes.size(), m_highNotes.size(), m_lowVelocities.size(), m_highVelocities.size()});
    const float v = static_cast<float>(velocity);
    // A list shorter than the row does not constrain it.
    auto holds = [](const std::vector<int32_t>& list, size_t i, auto test)
    { return i >= list.size() || test(static_cast<float>(list[i])); };
    for (size_t i = 0; i < rows; ++i)
    {
        if (holds(m_lowNotes, i, [&](float low) { return key >= low; }) &&
            holds(m_highNotes, i, [&](float high) { return key <= high; }) &&
            holds(m_lowVelocities, i, [&](float low) { return v >= low; }) &&
            holds(m_highVelocities, i, [&](float high) { return v <= high; }))
            return i < m_layerMap.size() ? m_layerMap[i] : static_cast<int>(i);
    }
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
