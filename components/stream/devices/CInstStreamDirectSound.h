// The two components that connect a schematic's mono streams to the 16-bit stereo duplex
// stream (the driver layer of platform/audio, ALSA underneath):
//
// CInstStreamDirectSoundIn (type 552): outputs 0 and 1 (left, right), fed by a template that
// reads the captured samples from a ring of 16384 floats (interleaved pairs, each sample
// divided by 32767) and wraps its read position at the ring's end.
//
// CInstStreamDirectSoundOut (type 169): inputs 0 and 1 (left, right) and a string output (the
// listing). It owns a device output process that renders 8192 float pairs at most per block
// and converts them to 16-bit samples: x 32767, truncated toward zero, the low 16 bits kept,
// no clipping (a value with no 32-bit integer, or not a number, gives 0x80000000 as the SSE
// conversion does, so it leaves as 0).
//
// Both are single-selection option selectors of the devices with capture (playback) channels,
// keeping each option's device-table index; choosing one (re)starts the duplex stream with
// the devices chosen on both components, a side without a choice using its default device.
#pragma once

#include "components/stream/devices/CInstDeviceOutput.h"
#include "platform/audio/AudioDevices.h"

#include <memory>
#include <vector>

class CompiledCode;

class CInstStreamDirectSoundIn : public CInstDeviceInput, public IDirectSoundInputSelector
{
  public:
    static constexpr int kTypeId = 552;
    static constexpr int kRingValues = 16384;

    CInstStreamDirectSoundIn(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamDirectSoundIn() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamDirectSoundIn"; }

    CString GetName() override;
    CString GetHelp() override;
    int GetListHeight() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void OutputUnlinked(int) override {}
    void SetSelection(int pos, bool notify) override;
    void ResetSelection(int pos) override;

    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    int R2L_GetOffset(int outIndex) override;

    // ---- IDirectSoundInputSelector ----
    CSoundProcess* GetSoundProcess() override { return nullptr; }
    int32_t GetSampleCounter() override { return 0; }
    int GetSelectedIndex() override { return CInstOptionSelector::GetSelectedIndex(); }
    void ClearDevice() override { ClearSelectionAndBuffer(); }
    int GetSelectedDeviceId() override;
    void TakeSamples(int count, const int16_t* samples) override { ReceiveInput(count, samples); }

    // Read position 0; ring[i] = sample[i] / 32767 for i below the count (at most the ring).
    void ReceiveInput(int count, const int16_t* samples);
    void ClearSelectionAndBuffer();
    const float* Ring() const { return m_ring.get(); }
    int32_t GetReadPosition() const { return m_readPosition; }
    const std::vector<int>& DeviceIds() const { return m_deviceIds; }

  private:
    void TakeCode();

    std::vector<int32_t> m_outOffsets;
    std::unique_ptr<float[]> m_ring;
    int32_t m_readPosition = 0;
    int32_t m_unusedSize = kRingValues; // "p_bufferSize" is declared by the template, not read
    std::vector<int> m_deviceIds;
};

class CInstStreamDirectSoundOut : public CInstDeviceOutput, public IDirectSoundOutputSelector
{
  public:
    static constexpr int kTypeId = 169;
    static constexpr int kPairs = 8192;

    CInstStreamDirectSoundOut(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamDirectSoundOut() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamDirectSoundOut"; }

    CString GetName() override;
    CString GetHelp() override;
    int GetListHeight() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    void SetSelection(int pos, bool notify) override;
    void ResetSelection(int pos) override;

    // ---- IDirectSoundOutputSelector ----
    CSoundProcess* GetSoundProcess() override { return m_pProcess; }
    int32_t GetSampleCounter() override { return m_sampleCounter; }
    int GetSelectedIndex() override { return CInstOptionSelector::GetSelectedIndex(); }
    void ClearDevice() override { ClearSelection(); }
    int GetSelectedDeviceId() override;
    bool IsDeviceRunning() override { return m_codeReady; }
    void StepSample(int frameIndex) override { RenderSample(frameIndex); }
    void FinishBlock(int fromFrame, int frames) override { RenderBlock(fromFrame, frames); }
    void CopyOut(int count, int16_t* samples) override;

    const float* Pairs() const { return m_pairs.get(); }
    const std::vector<int>& DeviceIds() const { return m_deviceIds; }

  protected:
    void UpdateChannelSources(uint8_t* data) override;
    void StoreChannels(int j) override;

  private:
    void LeaveEngine(bool tell);

    const float* m_sources[2] = {};
    std::unique_ptr<float[]> m_pairs;
    std::vector<int> m_deviceIds;
};

// One float as the 16-bit sample it leaves as: x 32767, truncated, the low 16 bits.
int16_t FloatToInt16Sample(float value);
