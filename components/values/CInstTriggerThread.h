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
// - CInstTriggerToIndex (1085): a list of trigger inputs that grows as links are made (there is
//   always one unlinked input behind the highest linked one) and shrinks as they go; output 0
//   answers which input fired last. Inputs taken away are put aside, so that an undo that links
//   one again gets it back. Payload: the number of inputs - 1 (older files: see LoadBinData). A
//   connector index is one byte, so kMaxInputs bounds the list; a larger (or negative) count in
//   a file is a corrupt record. (The inputs carry no bytes of their own: a clone's record ends
//   right after the count, so the count cannot be checked against the bytes left.) Its body is
//   the standard box, growing with the inputs, and every input but the spare shows its index.
#pragma once

#include "engine/CInst.h"

#include <memory>
#include <vector>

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

class CInstTriggerToIndex : public CInst
{
  public:
    static constexpr int kTypeId = 1085;
    static constexpr int kMaxInputs = 256;

    using CInst::CInst;
    ~CInstTriggerToIndex() override;
    const char* GetRuntimeClassName() const override { return "CInstTriggerToIndex"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    Gdiplus::RectF GetRect(float zoom) override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    void InputUnlinked(int inIndex) override;
    CInstInput* GetLinkInput(int16_t index) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    void AddSpareInput(bool force);
    void TrimSpareInputs();
    // The index tags of every input but the spare one.
    void DrawIndexLabels(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom);

    std::vector<CInstInput*> m_putAside;
    int32_t m_lastIndex = 0;

  private:
    // False when the list is full.
    bool BuildInput();
    void TakeBack();
};
