// CInstFrameDll (1069): hands each Frame of samples that arrives at input 0 (a value event of
// the scheduler) to a function of a shared library the user names (input 1 the library,
// input 2 the function, input 3 float parameters), and sends its own Frame, holding the
// processed samples, out of output 0 at the scheduler's current time.
//
// The function: void f(int32 count, float* samples, int32 parameterCount, float* parameters);
// it may change the samples in place and keeps neither pointer (parameters may be null when
// there are none). The library loads through the engine's one resolver
// (CEngineState::GetDllProc: never the current folder, a relative folder refused), and the
// function is looked up once after each change of either name, never per frame; without a
// library or function the Frame goes on unchanged. The call runs on the thread that delivers
// timed events, under the component's mutex, which a parameter change also takes.
//
// Payload: the library name, the function name (archive strings), int32 parameter count,
// that many float32 values; a negative count or one past the bytes left is a load error.
#pragma once

#include "engine/CInst.h"

#include <memory>
#include <mutex>
#include <vector>

struct RubyFrameCell;

class CInstFrameDll : public CInst
{
  public:
    static constexpr int kTypeId = 1069;
    CInstFrameDll(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstFrameDll() override;
    const char* GetRuntimeClassName() const override { return "CInstFrameDll"; }
    CString GetName() override;
    CString GetHelp() override;
    void LoadBinData(CArchive& ar, int16_t version) override;
    void SaveBinData(CArchive& ar) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void T_Event(CTimedEventBase* event, int16_t inIndex) override;

    CString m_dllName;
    CString m_functionName;
    std::vector<float> m_parameters;

  private:
    struct FrameCellRelease
    {
        void operator()(RubyFrameCell* cell) const;
    };
    // The function for the current names, looked up once after a change (under m_mutex).
    void* Function(bool* windowsCalls);

    std::mutex m_mutex; // the parameters, the looked-up function, the call
    std::unique_ptr<RubyFrameCell, FrameCellRelease> m_frame;
    bool m_lookedUp = false;
    void* m_function = nullptr;
    bool m_windowsCalls = false;
    // The samples of the Frame in hand, kept between frames so that a frame of the same size
    // allocates nothing; only T_Event (the thread that delivers timed events) uses them.
    std::vector<float> m_samples;
};
