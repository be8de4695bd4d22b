// CInstRedrawLimiter: thins a stream of triggers that lead to redraws to about one per 10 ms
// tick. The first trigger after a quiet tick passes at once and opens a window; triggers in
// the window are merged into one trigger at the tick, which closes it. Triggers during MIDI
// delivery or host automation always wait for the tick, so the chain behind runs on the UI loop.
// During a program change every trigger passes at once; in the plugin with its editor closed every
// trigger is dropped. What passes is sent with a fresh stamp under the engine's draw lock.
#pragma once

#include "engine/CInstTicker.h"

#include <atomic>

class CInstRedrawLimiter : public CInstTicker10
{
  public:
    static constexpr int kTypeId = 478;
    CInstRedrawLimiter(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstRedrawLimiter"; }
    CString GetName() override;
    CString GetHelp() override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnTick() override;

  private:
    void PassOn();

    // Set on the delivering thread, read and cleared by the tick on the UI loop.
    std::atomic<bool> m_windowOpen{false};
    std::atomic<bool> m_triggerDeferred{false};
};
