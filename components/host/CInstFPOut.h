// CInstFPOut (type 487): the engine's device-less output, whose compiled code FL Studio's host
// side runs in run modes 3 and 4. While it is registered, the engine's stream rebuild calls its
// Recompile, and its counter and its sound process serve as the engine's sample counter and
// active sound process (the device paths). It is no stream component itself: its two Mono
// inputs are the roots of the compile.
//
// Recompile allocates offsets from the first free data-memory offset through its inputs and
// the engine's stream end points, replaces its sound process with one of that size (all four
// lanes on), compiles sections 2, 1, 3 of the inputs and end points into the per-sample buffer
// and section 0 into the initialisation buffer (code that does not fit leaves only a return
// and shows its message), keeps the address of each input's value, initialises the data of the
// four lanes, runs the initialisation code and triggers its output. A relink compiles again on
// the same process. Output 0 answers the code report: the data size, each input's offset and
// the listings of both buffers.
//
// Compiles run under the engine lock; the host side that runs the per-sample code advances
// the counter (SetCounter) and reads the inputs' values (GetInputData).
#pragma once

#include "engine/CInst.h"
#include "engine/CSynthStreams.h"
#include "platform/audio/AudioDevices.h"

#include <cstdint>
#include <vector>

namespace kestrune
{
class ExecutableBuffer;
}

class CInstFPOut : public CInst, public IStreamOutputDevice, public IAudioStreamSource
{
  public:
    static constexpr int kTypeId = 487;
    static constexpr int kInitialProcessSize = 120000;

    CInstFPOut(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstFPOut() override;
    const char* GetRuntimeClassName() const override { return "CInstFPOut"; }
    CString GetName() override;
    CString GetHelp() override;

    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;

    // ---- IStreamOutputDevice ----
    void Recompile() override;
    void ReLink(uint32_t stamp) override { L2R_ReLink(stamp, 0); }

    // ---- IAudioStreamSource ----
    CSoundProcess* GetSoundProcess() override { return m_pProcess; }
    int32_t GetSampleCounter() override { return m_counter; }

    // Calls the initialisation code with (counter, process data) when both exist and stream
    // code may run.
    void RunInitCode();

    // ---- the host side's view ----
    bool IsCompiled() const { return m_compiled; }
    int32_t GetDataSize() const { return m_dataSize; }
    void SetCounter(int32_t counter) { m_counter = counter; }
    // The per-sample code (null until a compile made it executable).
    const kestrune::ExecutableBuffer* GetSampleCode() const { return m_pCode; }
    // Input i's value in the process data (four lanes); null before a compile.
    const float* GetInputData(int i) const;

  private:
    // Steps shared by a compile and a relink: both code buffers, then the inputs' addresses.
    void CompileCode(uint32_t stamp);

    int32_t m_counter = 0;
    int32_t m_relinkStamp = -1;
    bool m_compiled = false;
    int32_t m_dataSize = 0;
    kestrune::ExecutableBuffer* m_pCode = nullptr;
    int32_t m_codeSize = 0;
    kestrune::ExecutableBuffer* m_pInitCode = nullptr;
    int32_t m_initCodeSize = 0;
    CSoundProcess* m_pProcess = nullptr;
    std::vector<const float*> m_inputData;
};
