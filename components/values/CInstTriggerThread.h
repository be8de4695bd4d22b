// The trigger utilities:
//
// - CInstTriggerDiv (231): passes every n-th trigger of input 0 (n from input 1, read after
//   loading, when input 1 triggers and when it loses its link; below 2 every trigger passes).
// - CInstTriggerThread (262): passes each trigger on from a worker thread, with a new stamp.
//   The workers are a small process-wide pool (kWorkerCount threads, at most kMaxPendingFires
//   fires waiting; more are dropped), so a burst of triggers cannot start a thread each. A
//   worker fires while holding the engine lock, as every other thread that reaches components
//   does. A component that goes away drops the fires still waiting for it: the worker checks,
//   under the engine lock, that the component still exists.
#pragma once

#include "engine/CInst.h"

#include <memory>

class CInstTriggerDiv : public CInst
{
  public:
    static constexpr int kTypeId = 231;
    CInstTriggerDiv(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstTriggerDiv"; }
    CString GetName() override;
    CString GetHelp() override;
    void ReLinkStreamInputs() override;
    void InputUnlinked(int inIndex) override;
    bool TriggersOnInput(int inIndex) override { return inIndex != 0; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    int32_t m_divisor = 1;
    int32_t m_count = 0;
};

class CInstTriggerThread : public CInst
{
  public:
    static constexpr int kTypeId = 262;
    static constexpr int kWorkerCount = 2;
    static constexpr int kMaxPendingFires = 1024;

    CInstTriggerThread(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstTriggerThread() override;
    const char* GetRuntimeClassName() const override { return "CInstTriggerThread"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int) override { return false; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    // Blocks until no fire waits or runs (for tests and shutdown).
    static void WaitUntilIdle();

    struct Target;

  private:
    std::shared_ptr<Target> m_target;
};
