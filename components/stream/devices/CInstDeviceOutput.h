// CInstDeviceOutput: what the two audio output components (the ASIO output and the
// DirectSound output) share. While a device, not the plugin host, drives the engine, the
// output component compiles and runs the schematic's mono stream code itself: it owns a sound
// process with the data memory of all mono stream code, a per-sample and an initialisation code
// buffer, a sample counter and one source address per output channel.
//
// Rebuild allocates offsets from the first free data-memory offset through its inputs and the
// engine's stream end points, replaces the sound process, compiles (stages 2, 1, 3 of every
// input and end point into the per-sample buffer, stage 0 into the initialisation buffer; every
// copy is checked before it is made, and code that does not fit leaves only a return, so it
// never runs), binds the four lanes and runs the initialisation code. Rendering calls the
// per-sample code once per sample inside the crash guard and stores the channels (the
// subclass's StoreChannels); the sample counter wraps by 1,000,000,000. Nothing is allocated
// while rendering. The render operations run on the device's thread under the engine lock;
// compile and rebuild on the UI side under the same lock.
#pragma once

#include "components/stream/devices/CInstDeviceSelector.h"
#include "engine/CSynthStreams.h"

#include <cstdint>

namespace kestrune
{
class ExecutableBuffer;
}

class CInstDeviceOutput : public CInstDeviceSelector, public IStreamOutputDevice
{
  public:
    static constexpr int32_t kSampleCounterWrap = 1000000000;

    CInstDeviceOutput(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                      bool roundRight);
    ~CInstDeviceOutput() override;
    const char* GetRuntimeClassName() const override { return "CInstDeviceOutput"; }

    // ---- the device output process ----
    void Rebuild();
    void Compile(uint32_t stamp);
    void RunInitCode();
    // Samples [first, end) of the block: the per-sample code, then the channels of each.
    void RenderBlock(int first, int end);
    void RenderSample(int index) { RenderBlock(index, index + 1); }
    // The crash text, else "No audio code compiled" without a device, else the listing.
    CString GetListing();

    bool IsCodeReady() const { return m_codeReady; }
    CSoundProcess* GetProcess() const { return m_pProcess; }
    int32_t GetCounter() const { return m_sampleCounter; }
    void SetCounter(int32_t counter) { m_sampleCounter = counter; }

    // ---- IStreamOutputDevice ----
    void Recompile() override { Rebuild(); }
    void ReLink(uint32_t stamp) override;

    // ---- slots of CInst ----
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    void L2R_UpdateStreamType(uint32_t stamp, int inIndex) override;
    bool L2R_StreamIsActive(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;

  protected:
    // The channel sources from the inputs' offsets into the data memory.
    virtual void UpdateChannelSources(uint8_t* data) = 0;
    // Takes the channels of sample j from their sources.
    virtual void StoreChannels(int j) = 0;
    virtual void ClearChannelBuffers() {}
    // Makes the two 16-byte code buffers (the component's creation with an engine).
    void CreateCodeBuffers();
    void NewSoundProcess(int dataSize);
    // Leaves the engine's device slot and frees the process and the buffers.
    void ReleaseProcess();

    int32_t m_relinkStamp = -1;
    int32_t m_typeStamp = -1;
    bool m_codeReady = false;
    kestrune::ExecutableBuffer* m_pCode = nullptr;
    int32_t m_codeSize = 0;
    kestrune::ExecutableBuffer* m_pInitCode = nullptr;
    int32_t m_initCodeSize = 0;
    CSoundProcess* m_pProcess = nullptr;
    int32_t m_sampleCounter = 0;
};
