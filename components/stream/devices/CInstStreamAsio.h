// The two components that connect a schematic's mono streams to the multichannel audio driver
// (the driver layer of platform/audio, JACK underneath):
//
// CInstStreamAsioIn (type 158): one mono stream output per input channel of the open driver.
// Each block the driver's input floats are copied into 32 slots of 32768 floats (at most 32768
// frames of a block are taken); its assembler template then reads one sample per channel per
// sample into the four lanes of element c of "outs" and advances the read position, which
// restarts at the block's length. The slots lie 131072 bytes apart; the template steps from
// slot to slot by index (32768 floats per channel), so the 64-bit slot address is never cut to
// 32 bits.
//
// CInstStreamAsioOut (type 160): one mono stream input per output channel of the driver and a
// string output (the compiled code's listing). It owns a device output process that renders
// the block; each channel takes lane 0 of its input's stream value.
//
// Both are single-selection option selectors of the driver names; choosing an option starts
// that driver through the engine, clicking it again stops it, and both components always show
// the same driver. Channel connectors follow the open driver's channel counts: surplus ones
// without links are kept aside (and come back as the same objects), linked ones stay as
// Template connectors labelled "*not applicable". A round button in the bottom row opens the
// driver's control panel.
#pragma once

#include "components/stream/devices/CInstDeviceOutput.h"
#include "platform/audio/AudioDevices.h"

#include <memory>
#include <vector>

class CompiledCode;

class CInstStreamAsioIn : public CInstDeviceInput, public IAsioInputSelector
{
  public:
    static constexpr int kTypeId = 158;
    static constexpr int kMaxChannels = 32;
    static constexpr int kSlotFrames = 32768;

    CInstStreamAsioIn(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamAsioIn() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamAsioIn"; }

    CString GetName() override;
    CString GetHelp() override;
    int GetListHeight() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    void OutputUnlinked(int outIndex) override;
    void SetSelection(int pos, bool notify) override;
    void ResetSelection(int pos) override;

    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    int R2L_GetOffset(int outIndex) override;

    // ---- IAsioInputSelector ----
    CSoundProcess* GetSoundProcess() override { return nullptr; }
    int32_t GetSampleCounter() override { return 0; }
    int GetSelectedIndex() override { return CInstOptionSelector::GetSelectedIndex(); }
    void ClearDevice() override { ClearSelectionAndBuffer(); }
    void SelectDevice(int index) override { SelectDeviceAndUpdate(index); }
    void CopyInputBuffers(void** channelBuffers, int channels, int frames) override
    {
        ReceiveInput(reinterpret_cast<float**>(channelBuffers), channels, frames);
    }

    void UpdateChannels() override;
    void ClearSelectionAndBuffer();
    // The block's input floats into the slots: read position 0, block length = frames
    // (clamped to 0..32768), at most 32 channels.
    void ReceiveInput(float** inputs, int inputCount, int frames);

    const float* Slot(int channel) const { return m_slots.get() + channel * kSlotFrames; }
    int32_t GetByteSize() const { return m_byteSize; }
    int32_t GetBlockLength() const { return m_blockLength; }
    int32_t GetReadPosition() const { return m_readPosition; }
    const std::vector<CInstOutput*>& SpareOutputs() const { return m_spareOutputs; }

  protected:
    void OnPanelButton() override;

  private:
    void TakeCode();

    std::vector<CInstOutput*> m_spareOutputs;
    int32_t m_outsOffset = 0;
    int32_t m_byteSize = 32;
    int32_t m_blockLength = 512;
    std::unique_ptr<float[]> m_slots;
    int32_t m_readPosition = 0;
};

class CInstStreamAsioOut : public CInstDeviceOutput, public IAsioOutputSelector
{
  public:
    static constexpr int kTypeId = 160;
    static constexpr int kMaxChannels = 32;
    static constexpr int kChannelFrames = 32768;

    CInstStreamAsioOut(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamAsioOut() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamAsioOut"; }

    CString GetName() override;
    CString GetHelp() override;
    int GetListHeight() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    void InputUnlinked(int inIndex) override;
    void SetSelection(int pos, bool notify) override;
    void ResetSelection(int pos) override;

    // ---- IAsioOutputSelector ----
    CSoundProcess* GetSoundProcess() override { return m_pProcess; }
    int32_t GetSampleCounter() override { return m_sampleCounter; }
    int GetSelectedIndex() override { return CInstOptionSelector::GetSelectedIndex(); }
    void ClearDevice() override { ClearSelection(); }
    void SelectDevice(int index) override { SelectDeviceAndUpdate(index); }
    bool IsDeviceRunning() override { return m_codeReady; }
    void StepSample(int sampleIndex, int channels) override;
    void FinishBlock(int fromSample, int frames, int channels) override;
    void CopyOut(void** channelBuffers, int channels, int frames) override;

    void UpdateChannels() override;
    const float* ChannelBuffer(int channel) const
    {
        return m_channelBuffers.get() + channel * kChannelFrames;
    }
    const std::vector<CInstInput*>& SpareInputs() const { return m_spareInputs; }

  protected:
    void OnPanelButton() override;
    void UpdateChannelSources(uint8_t* data) override;
    void StoreChannels(int j) override;
    void ClearChannelBuffers() override;

  private:
    std::vector<CInstInput*> m_spareInputs;
    const float* m_sources[kMaxChannels] = {};
    std::unique_ptr<float[]> m_channelBuffers;
    int m_renderChannels = 0; // the channel count of the block being rendered
};
