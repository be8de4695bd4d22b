// Window timers routed to their owners. Components and the central tickers that act
// periodically on the UI thread start a thread timer on the UI loop (platform/runloop) through
// StartWindowsTimer; the one timer procedure finds the running entry by the loop's timer id and
// calls the entry's target. Ticks are dropped while any engine is loading (engine/EngineLoading.h).
// The entry list is process-wide and is used only on the UI thread, that is on the loop or
// under the UI lock.
#pragma once

#include <cstdint>

namespace kestrune
{
class RunLoop;
}

struct WindowsTimerEntry;

class IWindowsTimer
{
  public:
    virtual ~IWindowsTimer() = default;
    virtual void OnWindowsTimer(WindowsTimerEntry* entry) = 0;
};

// One running thread timer.
struct WindowsTimerEntry
{
    IWindowsTimer* target = nullptr;
    uint32_t timerId = 0; // as the loop's SetTimer answered it
    int32_t periodMs = 0;
};

constexpr uint32_t WM_TIMER = 0x0113;

// Stores target and period, starts a thread timer and appends the entry to the running list.
WindowsTimerEntry* StartWindowsTimer(WindowsTimerEntry* entry, int periodMs, IWindowsTimer* target);
// Removes every list node that holds entry, then kills its timer.
void StopWindowsTimer(WindowsTimerEntry* entry);
// The timer procedure of every entry: calls the target of the first entry with timerId; a timer
// that no entry holds is killed. Nothing happens while any engine is loading.
void WindowsTimerProc(void* hwnd, uint32_t message, uint32_t timerId, uint32_t time);

// The loop the timers run on: the process-wide UI loop unless a test hands in a fake-clock
// loop (null goes back to the UI loop). Change it only while no timer runs.
void SetWindowsTimerLoop(kestrune::RunLoop* loop);
kestrune::RunLoop& GetWindowsTimerLoop();
