// CInstSignalAnalyser (type 145): runs the stream network feeding its input offline, outside
// the audio stream, for a number of samples, and reports lane 0 of the signal after each
// sample and the processor cycles each sample's code took. The network is compiled into two
// executable buffers of its own and runs on a sound process of its own, so the analysis never
// touches the engine's processes. It answers the voice sources' end-point query but is
// excluded from voices. Code that would not fit 90000 bytes is not written and never runs.
#pragma once

#include "engine/CInst.h"
#include "engine/CSynthStreams.h"

#include <vector>

namespace kestrune
{
class ExecutableBuffer;
}

class CInstSignalAnalyser : public CInst, public IPolyStreamEndPoint
{
  public:
    static constexpr int kBufferSize = 120000;
    static constexpr int kCodeLimit = 90000;
    // Samples of one analysis at most (a larger count is cut to it).
    static constexpr int kMaxSamples = 1 << 22;

    CInstSignalAnalyser(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstSignalAnalyser() override;
    const char* GetRuntimeClassName() const override { return "CInstSignalAnalyser"; }
    CString GetName() override;
    CString GetHelp() override;

    void Detach() override;
    void ReLinkStreamInputs() override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_UpdateStreamType(uint32_t stamp, int inIndex) override;
    void L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points, int inIndex) override;

    bool IsExcludedFromVoices() override { return true; }
    bool IsActive() override { return true; }
    void Rebuild(uint32_t stamp, uint8_t* data) override { CompileAndInit(stamp, data); }
    void AllocateOffsets(uint32_t, int*) override {}

    void Analyse();
    const std::vector<float>& GetValues() const { return m_values; }
    const std::vector<float>& GetCycles() const { return m_cycles; }
    bool IsCompiled() const { return m_compiled; }

  private:
    void CompileAndInit(uint32_t stamp, uint8_t* data);
    bool CompileBuffer(kestrune::ExecutableBuffer* buffer, int32_t* size, bool perSample,
                       uint32_t stamp, uint8_t* data);
    void Run();
    bool RunCode(kestrune::ExecutableBuffer* buffer, int32_t counter, uint8_t* data);

    kestrune::ExecutableBuffer* m_pCode = nullptr;
    kestrune::ExecutableBuffer* m_pInitCode = nullptr;
    int32_t m_codeSize = 0;
    int32_t m_initCodeSize = 0;
    int32_t m_sampleCount = 256;
    CSoundProcess* m_pProcess = nullptr;
    bool m_compiled = false;
    int32_t m_typeStamp = -1;
    std::vector<float> m_values;
    std::vector<float> m_cycles;
};
