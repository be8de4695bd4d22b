// CInstGoalProgress (type 1072): the engine's one display of how many teaching goals are
// reached. Output 0 answers the number of goals, output 1 the number reached, output 2 (when
// present) the goal texts, one per line. A trigger on any input resets every goal and shows
// 0 reached; the engine calls Update when goals are added, removed or completed. The last one
// registered with the engine is the display.
#pragma once

#include "engine/CInst.h"
#include "engine/CSynth.h"

class CInstGoalProgress : public CInst, public IGoalProgress
{
  public:
    static constexpr int kTypeId = 1072;

    CInstGoalProgress(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstGoalProgress() override;
    const char* GetRuntimeClassName() const override { return "CInstGoalProgress"; }

    CString GetName() override;
    CString GetHelp() override;
    void RegisterWithSynth() override;
    void UnregisterFromSynth() override;
    void Detach() override;
    void Reattach() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void Update() override;

    int32_t m_totalGoals = 0;
    int32_t m_reachedGoals = 0;

  private:
    void FireOutputs();
};
