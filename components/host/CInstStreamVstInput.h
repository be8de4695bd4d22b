// CInstStreamVstInput (type 207): one audio input of the plugin. Each host block, the engine
// copies the host's samples of the input channel this component stands for (its place in the
// engine's plugin-input list) into a ring buffer of 16384 samples and sets the read counter
// back to 0 (FillBuffer); the component's stream code then reads one sample per sample from
// the counter, writes it to all four lanes of output 0 and advances the counter, wrapping at
// the buffer's end. A host block longer than the buffer fills only its first 16384 samples.
//
// The code is the class's assembler template, assembled once per process; each instance's
// clone has the template's two named constants bound to its own counter and buffer. Both the
// fill and the code run on the host's audio thread under the engine lock.
#pragma once

#include "engine/CInstStreamBase.h"
#include "engine/CSynthStreams.h"

#include <cstdint>
#include <memory>

class CInstStreamVstInput : public CInstStreamBase, public IPluginAudioInput
{
  public:
    static constexpr int kTypeId = 207;
    static constexpr int kBufferSamples = 16384;

    CInstStreamVstInput(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamVstInput() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamVstInput"; }
    CString GetName() override;
    CString GetHelp() override;

    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;

    // Copies min(frames, 16384) samples to the buffer's start when there are any; the counter
    // returns to 0 in every case.
    void FillBuffer(const float* samples, int frames) override;

    int32_t GetCounter() const { return m_counter; }
    const float* GetBuffer() const { return m_pBuffer.get(); }

  private:
    // Takes the template's code when the component has an engine and no code yet, and binds
    // its constants to this instance.
    void TakeCode();

    std::unique_ptr<float[]> m_pBuffer;
    int32_t m_counter = 0;
};
