// The poly-to-mono family: poly end points (CInstStreamPolyToMonoBase) whose dispatcher
// reduces the voices to one mono slot: the sum (8; packed 1173), the sum with the voices run
// every hop samples (1165; packed 1176), the maximum (1113; 1175) and the minimum (1112; 1174)
// over the voices that are active, and the four lanes of one selected voice process (1177).
// A packed form keeps the four lanes apart (lane k is the reduction of lane k over all
// processes); the others reduce across the lanes too, so every lane of the output holds the
// result. Lanes without a voice count as 0 in the sums and never win a maximum or minimum
// (they carry minus or plus infinity there); a NaN voice output does not enter a maximum or
// minimum. Each class tells its forms apart by the type id it is built with.
#pragma once

#include "components/stream/poly/CInstStreamPolyToMonoBase.h"

class CInstStreamPolyToMono : public CInstStreamPolyToMonoBase
{
  public:
    CInstStreamPolyToMono(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamPolyToMono"; }
    CString GetName() override;
    CString GetHelp() override;
    bool SumsEveryVoice() const override;
    bool AddsTheLanes() const override;
};

class CInstStreamPolyToMonoMax : public CInstStreamPolyToMonoBase
{
  public:
    CInstStreamPolyToMonoMax(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamPolyToMonoMax"; }
    CString GetName() override;
    CString GetHelp() override;
};

class CInstStreamPolyToMonoMin : public CInstStreamPolyToMonoBase
{
  public:
    CInstStreamPolyToMonoMin(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamPolyToMonoMin"; }
    CString GetName() override;
    CString GetHelp() override;
};

// The voices run only on samples whose running counter is a multiple of the hop, read from
// the Int input: below 1 every sample, 1 every 2nd, else the smallest power of two not below
// it, at most 4096. The output holds its value in between.
class CInstStreamPolyToMonoHop : public CInstStreamPolyToMonoBase
{
  public:
    CInstStreamPolyToMonoHop(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamPolyToMonoHop"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    // The hop in samples of an Int value.
    static int HopOf(int value);
    int32_t GetHopMask() const { return m_hopMask; }

  protected:
    void ResolveExtraExternals(CompiledCode& code) override;

  private:
    int32_t m_hopMask = 0;
};

// Every voice process runs; only process number "inSelect" (lane 0 of the Mono input, in the
// order of the end point's voice list, from 0) reaches the Mono4 output, its four lanes
// unreduced. A selection outside the list gives zeros.
class CInstStreamPolyToMonoSelective : public CInstStreamPolyToMonoBase
{
  public:
    CInstStreamPolyToMonoSelective(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamPolyToMonoSelective"; }
    CString GetName() override;
    CString GetHelp() override;
    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    void R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int section, uint8_t* data, int* pos,
                     int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;
    void ReLinkStreamInputs() override;

  protected:
    void UpdateSelection() override;
};

// The dispatcher texts (composed from their pieces), by type id.
CString PolyDispatcherText(int typeId);
