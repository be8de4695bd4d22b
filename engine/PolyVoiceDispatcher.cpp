// The poly end point's dispatcher record: what it collected upstream of its poly input, and
// how it prepares a voice lane from it.
#include "code/asm/CVar.h"
#include "engine/CInstOutput.h"
#include "engine/CInstStreamBase.h"
#include "engine/StreamInitContext.h"

#include <algorithm>

void PolyVoiceDispatcher::Reset()
{
    m_envelopes.clear();
    m_voiceVariables.clear();
    m_valueOutputs.clear();
    m_pitchOffset = m_noteOffset = m_velocityOffset = m_gateOffset = -1;
    m_tagOffset = m_voiceValueOffset = m_channelOffset = -1;
    m_stamp = -1;
    m_pStartPoint = nullptr;
    m_pValueReceiver = nullptr;
    m_firstPass = false;
    m_collecting = false;
}

bool PolyVoiceDispatcher::AddEnvelope(CInstStreamBase* envelope)
{
    if (!m_collecting)
        return false;
    if (std::find(m_envelopes.begin(), m_envelopes.end(), envelope) == m_envelopes.end())
        m_envelopes.push_back(envelope);
    return true;
}

void PolyVoiceDispatcher::StartVoiceEnvelopes(uint32_t stamp, CSoundProcess* process, int channel)
{
    for (CInstStreamBase* envelope : m_envelopes)
        envelope->InitVoiceData(stamp, process, channel);
}

void PolyVoiceDispatcher::WriteOutputValues(uint8_t* image, int size) const
{
    if (!image)
        return;
    for (CInstOutput* output : m_valueOutputs)
    {
        const ConnectorValueSlot* slot = output->m_pValueSlot;
        if (slot && slot->secondOffset > 0 && slot->secondOffset <= size - 16)
            output->WriteValueTo(image, true);
    }
}

void PolyVoiceDispatcher::BindVariables(CInst* component, uint8_t* data, int channel,
                                        int dataSize) const
{
    for (CVar* var : m_voiceVariables)
        var->Bind(component, data, channel, dataSize);
}

void PolyVoiceDispatcher::UnbindVariables(uint8_t* data, int channel) const
{
    for (CVar* var : m_voiceVariables)
        var->Unbind(data, channel);
}
