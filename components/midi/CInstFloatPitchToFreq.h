// CInstFloatPitchToFreq (type 283): a note number (float, may be fractional) to the frequency
// the stream oscillators take, cycles per sample: 440 * 2^((pitch - 57) / 12) / rate in double
// precision, answered as a float. Note 57 is 440 Hz here, as in the stream primitive of the
// same name (the mono tracker's note table puts 440 Hz at 69; both conventions stay). The
// engine's sample rate, or 44100 without an engine. A rate change fires the output.
#pragma once

#include "components/midi/CInstMidiBase.h"
#include "engine/EngineListeners.h"

class CInstFloatPitchToFreq : public CInstMidiBase, public ISampleRateListener
{
  public:
    static constexpr int kTypeId = 283;
    CInstFloatPitchToFreq(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstFloatPitchToFreq() override;
    const char* GetRuntimeClassName() const override { return "CInstFloatPitchToFreq"; }

    static float Frequency(float pitch, float rate);

    void OnSampleRateChanged() override;
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void Detach() override;
    void Reattach() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;

  private:
    bool m_listening = false;
};
