// Pitch to frequency, float and double: f = 2^((pitch - 57) / 12) * 440 / sample rate, the
// frequency convention of the oscillators (relative to half the sample rate), so note 57
// sounds at 220 Hz. The exponential is the Taylor polynomial of e^x to the 12th power with
// x = (pitch - 57) * ln2/12; its coefficients are printed into the template with ten
// decimals (the float class prints each one rounded to float first).
//
// The factor 440 / rate lives in a 16-byte block that the code reaches by address: four floats
// (float class) or two doubles applied to both halves (double class). Each engine has its own
// block per class, so instances in engines at different rates keep their own tuning; the
// instances of an engine count their block's users, the first creates it (zeroed) and the last
// frees it. The block is written at construction, at every registration with the engine and
// at every sample-rate change (the class listens to the engine's rate), without the engine
// lock: the lanes are written one after another. Without an engine the factor is 440 / 44100.
// The component is on its module's notification list while it is attached.
#pragma once

#include "components/stream/primitives/CInstStreamPrimitive.h"
#include "engine/EngineListeners.h"

inline constexpr int kPitchPolynomialOrder = 12;

// The declarations of the constants (the external, base note, ln2/12 and 1/n!).
CString PitchToFreqConstantText(bool isDouble);
CString PitchToFreqTemplateText(bool isDouble);

// The shared part of both classes: the block of the engine and the rate listener.
class CInstStreamPitchToFreqBase : public CInstStreamFixed, public ISampleRateListener
{
  public:
    CInstStreamPitchToFreqBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                               PrimitiveTexts texts, TextFunction text, bool isDouble);
    ~CInstStreamPitchToFreqBase() override;
    void OnSampleRateChanged() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void Detach() override;
    void Reattach() override;
    // The block this instance's code reads (16 bytes, 16-byte aligned).
    const void* FactorBlock() const { return m_pBlock; }

  protected:
    void ResolveExternals(CompiledCode& code) override;

  private:
    void WriteFactor();
    bool m_isDouble;
    bool m_listening = false;
    void* m_pBlock = nullptr;
};

class CInstStreamPitchToFreq : public CInstStreamPitchToFreqBase
{
  public:
    static constexpr int kTypeId = 35;
    CInstStreamPitchToFreq(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamPitchToFreq"; }
};

class CInstStreamPitchToFreqDouble : public CInstStreamPitchToFreqBase
{
  public:
    static constexpr int kTypeId = 1151;
    CInstStreamPitchToFreqDouble(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamPitchToFreqDouble"; }
};
