// CInstCustomTimer (327): fires output 0 every input-0 milliseconds from a start (input 1)
// to a stop (input 2), on a thread timer of its own on the UI loop (engine/WindowsTimer.h),
// not on the shared tickers. A start or a period change restarts the period; a period below
// 1 ms leaves the timer stopped while the running flag stays, so a later valid period starts
// it. The engine's close handshake, an unregistering and a Detach stop it (a Reattach does
// not start it again). Each tick triggers under the tickers' pair of locks (the engine lock,
// then the engine's redraw mutex), so it never overlaps a ticker's tick or the editor's
// mouse and keyboard handling. Nothing is saved of its own.
#pragma once

#include "engine/CInst.h"
#include "engine/EngineListeners.h"
#include "engine/WindowsTimer.h"

class CInstCustomTimer : public CInst, public IWindowsTimer, public IAboutToCloseListener
{
  public:
    static constexpr int kTypeId = 327;
    CInstCustomTimer(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstCustomTimer() override;
    const char* GetRuntimeClassName() const override { return "CInstCustomTimer"; }
    CString GetName() override;
    CString GetHelp() override;
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    bool TriggersOnInput(int) override { return false; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnWindowsTimer(WindowsTimerEntry* entry) override;
    void OnAboutToClose() override;

    bool IsRunning() const { return m_running; }
    bool HasTimer() const { return m_entry != nullptr; }

  private:
    void StartTimer(int periodMs);
    void StopTimer();

    bool m_running = false;
    WindowsTimerEntry* m_entry = nullptr;
};
