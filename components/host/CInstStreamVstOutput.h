// CInstStreamVstOutput (type 332): one audio output of the plugin. It is no stream component
// of its own: the stream linked to its input 0 is what the engine compiles into its code, and
// after every sample the engine hands the host the value at the data offset of that input
// (entry i of the engine's plugin-output list feeds host output channel i, in the order the
// outputs registered). The input is always Mono: a change of stream types reaching the
// component fixes it there again.
#pragma once

#include "engine/CInst.h"
#include "engine/CSynthStreams.h"

class CInstStreamVstOutput : public CInst, public IPluginAudioOutput
{
  public:
    static constexpr int kTypeId = 332;

    CInstStreamVstOutput(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamVstOutput() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamVstOutput"; }
    CString GetName() override;
    CString GetHelp() override;

    void Detach() override;
    void Reattach() override;
    void L2R_ReLink(uint32_t stamp, int inIndex) override;
    // The host plays what reaches it: poly end points feeding it take voices.
    bool L2R_StreamIsActive(uint32_t, int) override { return true; }
    void L2R_UpdateStreamType(uint32_t stamp, int inIndex) override;

    // ---- what the engine's stream build asks, forwarded to input 0 ----
    int GetDataOffset() override;
    void AllocateOffsets(uint32_t stamp, int* offset) override;
    void CompileInput(uint32_t stamp, uint8_t* data, int section, StreamCodeBuffer* code,
                      int* position) override;
    void InitInputData(uint32_t stamp, CSoundProcess* process, int lane) override;
};
