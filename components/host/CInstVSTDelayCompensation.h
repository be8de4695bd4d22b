// CInstVSTDelayCompensation (type 453): the delay in samples the plugin reports to its host
// (the latency the host compensates). The plugin reads it once after loading through the
// component's index path (GetDelay), which takes the value at input 0 even if it never
// triggered. A trigger takes input 0 as the delay from then on and tells the host at once:
// in the exported run modes through the engine's initial-delay request (which reaches the
// plugin's host in run mode 2), in the FL Studio run modes through the FL callback.
#pragma once

#include "engine/CInst.h"

#include <cstdint>

class CInstVSTDelayCompensation : public CInst
{
  public:
    static constexpr int kTypeId = 453;

    CInstVSTDelayCompensation(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstVSTDelayCompensation"; }
    CString GetName() override;
    CString GetHelp() override;

    // The stored delay once a trigger set it; before that the delay at input 0, which is
    // stored (without marking it set).
    int GetDelay();
    bool IsDelaySet() const { return m_set; }

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

  private:
    int PullDelay(uint32_t stamp);

    int32_t m_delay = 0;
    bool m_set = false;
    int32_t m_lastStamp = -1;
};
