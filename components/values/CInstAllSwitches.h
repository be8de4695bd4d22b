// The generic switches and selectors, the trigger blocker and the teaching goal.
//
// CInstAllLSwitch (1054): the output carries the value of whichever input triggered last.
// CInstAllTSwitch (1053): a trigger at input 1 samples input 0 and holds the sample.
// CInstAllSelect (1057): a Boolean (input 2) chooses which of inputs 0 and 1 the output reads.
// CInstAllTriggerSwitch (1060): passes input 0's triggers while input 1 is true; values pass.
// CInstAllTriggerBlocker (1056): values pass, triggers never do.
// CInstAllTeachingGoal (1071): the first trigger reaching it marks the goal reached and keeps
// the whole seconds since the engine state was set up; the engine lists every goal.
// Older ids build the current class with the input types they stood for fixed.
#pragma once

#include "components/values/CInstAllBase.h"
#include "engine/CSynth.h"

class CInstAllLSwitch : public CInstAllHeld
{
  public:
    static constexpr int kTypeId = 1054;
    CInstAllLSwitch(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllLSwitch"; }
    CString GetName() override;
    CString GetHelp() override;
    const AllowedTypesTable& GetAllowedTypes() override;
    bool CanChangeInputType(int) override { return true; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;

    int32_t m_lastStamp = -1;
    uint8_t m_lastInput = 0;
    uint8_t m_sendingDepth = 0;

  protected:
    void PrepareHeldValue(uint32_t stamp) override;
};

class CInstAllTSwitch : public CInstAllHeld
{
  public:
    static constexpr int kTypeId = 1053;
    CInstAllTSwitch(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllTSwitch"; }
    CString GetName() override;
    CString GetHelp() override;
    const AllowedTypesTable& GetAllowedTypes() override;
    bool CanChangeInputType(int inIndex) override { return inIndex == 0; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
};

class CInstAllSelect : public CInstAllHeld
{
  public:
    static constexpr int kTypeId = 1057;
    CInstAllSelect(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllSelect"; }
    CString GetName() override;
    CString GetHelp() override;
    const AllowedTypesTable& GetAllowedTypes() override;
    bool CanChangeInputType(int inIndex) override { return inIndex == 0 || inIndex == 1; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void TakeSelectedValue(uint32_t stamp);

    int32_t m_evaluatedStamp = -1;
    bool m_selectorState = false;

  protected:
    void PrepareHeldValue(uint32_t stamp) override;
};

class CInstAllTriggerSwitch : public CInstAllPassThrough
{
  public:
    static constexpr int kTypeId = 1060;
    CInstAllTriggerSwitch(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllTriggerSwitch"; }
    CString GetName() override;
    CString GetHelp() override;
    const AllowedTypesTable& GetAllowedTypes() override;
    bool CanChangeInputType(int inIndex) override { return inIndex == 0; }
    bool CanChangeOutputType(int) override { return true; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

class CInstAllTriggerBlocker : public CInstAllPassThrough
{
  public:
    static constexpr int kTypeId = 1056;
    CInstAllTriggerBlocker(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstAllTriggerBlocker"; }
    CString GetName() override;
    CString GetHelp() override;
    const AllowedTypesTable& GetAllowedTypes() override;
    bool CanChangeInputType(int) override { return true; }
    bool CanChangeOutputType(int) override { return true; }
};

class CInstAllTeachingGoal : public CInstAllBase, public ITeachingGoal
{
  public:
    static constexpr int kTypeId = 1071;
    CInstAllTeachingGoal(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstAllTeachingGoal() override;
    const char* GetRuntimeClassName() const override { return "CInstAllTeachingGoal"; }
    CString GetName() override;
    CString GetHelp() override;
    const AllowedTypesTable& GetAllowedTypes() override;
    bool CanChangeInputType(int) override { return true; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnConnectorTypesChanged(uint32_t stamp) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    // The caption edit of the schematic editor: a new name starts the goal again.
    void SetCaption(const CString& text);

    // ITeachingGoal
    CString GetGoalCaption() override { return m_caption; }
    bool IsGoalCompleted() override { return m_reached; }
    void ClearGoalCompleted() override { m_reached = false; }
    int32_t GetCompletionSeconds() override { return m_seconds; }

    bool m_reached = false;
    int32_t m_seconds = 0;
};

// The wall clock of the teaching goals, in whole seconds since 1970 (a test may replace it;
// null restores the system clock).
using GoalClockFn = int64_t (*)();
void SetGoalClock(GoalClockFn clock);
