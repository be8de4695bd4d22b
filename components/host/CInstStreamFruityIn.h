// CInstStreamFruityIn (type 500): the two channels of audio that FL Studio hands the engine in
// run modes 3 and 4. The host side fills two ring buffers of 16384 samples; the component's
// stream code reads both at one counter each sample, writes them to all four lanes of outputs
// 0 and 1 and advances the counter, wrapping at the buffer's end. The engine keeps one such
// input (its host audio input), which the constructor and RegisterWithSynth set and which is
// cleared only while it still names this component.
//
// The code is the class's assembler template, assembled once per process; each instance's
// clone has the template's three named constants bound to its own counter and buffers. Where
// no host fills the buffers (the VST plugin), they stay zero and so do the outputs.
#pragma once

#include "engine/CInstStreamBase.h"

#include <cstdint>
#include <memory>

class CInstStreamFruityIn : public CInstStreamBase
{
  public:
    static constexpr int kTypeId = 500;
    static constexpr int kBufferSamples = 16384;
    static constexpr int kChannels = 2;

    CInstStreamFruityIn(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamFruityIn() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamFruityIn"; }
    CString GetName() override;
    CString GetHelp() override;

    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;

    // The host side's view: the ring buffer of a channel (0 or 1; null for any other) and the
    // counter at which the code reads next.
    float* GetBuffer(int channel);
    int32_t GetCounter() const { return m_counter; }
    void SetCounter(int32_t counter) { m_counter = counter; }

  private:
    void TakeCode();

    std::unique_ptr<float[]> m_pBuffers[kChannels];
    int32_t m_counter = 0;
};
