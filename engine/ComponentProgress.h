// ComponentProgress: counts the components read or written during a long load or save (an
// export) and drives a progress bar, with a cancel flag that every component record honours
// (CInst::LoadBin and SaveBin return without touching the stream once it is set). While it
// lives it is its engine's progress counter; there is at most one per engine. Usually it sits
// on the stack of an export: made before the load or save, attached to the dialog's bar,
// stepped by every component, finished, and detached at the end.
#pragma once

#include "engine/CSynth.h"

#include <functional>

// The progress bar a counter drives (the progress dialog's control).
class IProgressBar
{
  public:
    virtual ~IProgressBar() = default;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPos(int position) = 0;
};

class ComponentProgress : public IProgressCounter
{
  public:
    // A total of 0 or less takes the engine's count of modules and primitives.
    ComponentProgress(CSynth* engine, int total);
    // Detaches when the engine still counts with this object: a counter that goes away on an
    // error path never stays behind in its engine.
    ~ComponentProgress() override;
    ComponentProgress(const ComponentProgress&) = delete;
    ComponentProgress& operator=(const ComponentProgress&) = delete;

    void Detach();
    // One more item, never beyond the total. With pumping, pending UI messages run first (not
    // in the FL Studio run modes), so that the dialog's Cancel button is heard.
    void Step(bool pump) override;
    void Finish();
    void AttachProgressBar(IProgressBar* bar);
    bool IsCancelled() override { return m_cancelled; }
    void Cancel() { m_cancelled = true; }

    int GetPosition() const { return m_position; }
    int GetTotal() const { return m_total; }

    // Runs one pending UI message and answers false when none waits; the posted messages of
    // the window-timer loop when none is set (tests hand in their own).
    static void SetMessagePump(std::function<bool()> pumpOne);

  private:
    int32_t m_position = 0;
    int32_t m_total;
    bool m_cancelled = false;
    CSynth* m_pEngine;
    IProgressBar* m_pBar = nullptr;
};
