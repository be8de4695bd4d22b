// CInstFloatToPoly (type 19): an event float as a poly stream value. It has no code: it
// reserves one slot of four float lanes and writes the current float into a process's lane
// whenever the compile pass initialises that process (once per stamp, whatever the channel).
// Later changes of the float reach the stream at the next initialisation.
#pragma once

#include "engine/CInst.h"

class CInstFloatToPoly : public CInst
{
  public:
    static constexpr int kTypeId = 19;

    CInstFloatToPoly(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFloatToPoly"; }

    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;

    int32_t m_allocStamp = -1;
    int32_t m_initStamp = -1;
    int32_t m_offset = 0;
    float m_value = 0;

  private:
    float PullValue();
};
