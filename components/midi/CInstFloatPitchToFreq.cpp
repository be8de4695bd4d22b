// Pitch to frequency (see CInstFloatPitchToFreq.h).
#include "components/midi/CInstFloatPitchToFreq.h"

#include "engine/CInstInput.h"
#include "engine/CSynth.h"

#include <cmath>

CInstFloatPitchToFreq::CInstFloatPitchToFreq(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                             int x, int y)
    : CInstMidiBase(typeId, engine, parent, x, y), ISampleRateListener(engine)
{
    if (engine)
    {
        ISampleRateListener::Register();
        m_listening = true;
    }
    OnSampleRateChanged();
    RegisterWithParentModule();
}

CInstFloatPitchToFreq::~CInstFloatPitchToFreq()
{
    if (m_listening && !ISampleRateListener::m_pSynth->IsShuttingDown())
        ISampleRateListener::Unregister();
    UnregisterFromParentModule();
}

float CInstFloatPitchToFreq::Frequency(float pitch, float rate)
{
    return static_cast<float>(440.0 * std::pow(2.0, (static_cast<double>(pitch) - 57.0) / 12.0) /
                              static_cast<double>(rate));
}

void CInstFloatPitchToFreq::OnSampleRateChanged()
{
    Fire(0);
}

void CInstFloatPitchToFreq::RegisterWithSynth()
{
    if (!m_listening && ISampleRateListener::m_pSynth)
    {
        ISampleRateListener::Register();
        m_listening = true;
        OnSampleRateChanged();
    }
}

void CInstFloatPitchToFreq::UnregisterFromSynth()
{
    if (m_listening)
        ISampleRateListener::Unregister();
    m_listening = false;
}

void CInstFloatPitchToFreq::Detach()
{
    CInstMidiBase::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstFloatPitchToFreq::Reattach()
{
    CInstMidiBase::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

void CInstFloatPitchToFreq::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
        Fire(0, stamp);
}

float CInstFloatPitchToFreq::R2L_GetFloat(uint32_t stamp, int outIndex)
{
    if (outIndex != 0)
        return 0.0f;
    CSynth* engine = GetSynth();
    const float rate = engine ? engine->GetSampleRate() : 44100.0f;
    return Frequency(m_inputs[0]->R2L_GetFloat(stamp), rate);
}
