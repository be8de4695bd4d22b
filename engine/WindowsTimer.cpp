// Window timers over the UI loop: the running-entry list and the one timer procedure.
#include "engine/WindowsTimer.h"

#include "engine/EngineLoading.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <vector>

namespace
{
// Never destroyed, like the central tickers that stop their timers through it at unload.
std::vector<WindowsTimerEntry*>& RunningTimers()
{
    static auto* list = new std::vector<WindowsTimerEntry*>;
    return *list;
}
kestrune::RunLoop* g_timerLoop = nullptr;
} // namespace

void SetWindowsTimerLoop(kestrune::RunLoop* loop)
{
    g_timerLoop = loop;
}
kestrune::RunLoop& GetWindowsTimerLoop()
{
    return g_timerLoop ? *g_timerLoop : kestrune::UiLoop();
}

WindowsTimerEntry* StartWindowsTimer(WindowsTimerEntry* entry, int periodMs, IWindowsTimer* target)
{
    entry->target = target;
    entry->periodMs = periodMs;
    entry->timerId = GetWindowsTimerLoop().SetTimer(
        0, static_cast<uint32_t>(std::max(periodMs, 0)),
        [](uint32_t id, uint32_t time) { WindowsTimerProc(nullptr, WM_TIMER, id, time); });
    RunningTimers().push_back(entry);
    return entry;
}

void StopWindowsTimer(WindowsTimerEntry* entry)
{
    std::erase(RunningTimers(), entry);
    GetWindowsTimerLoop().KillTimer(entry->timerId);
}

void WindowsTimerProc(void*, uint32_t, uint32_t timerId, uint32_t)
{
    // Linux has no module without an application object: only a loading engine drops ticks.
    if (AnyEngineLoading())
        return;
    auto& list = RunningTimers();
    auto it = std::find_if(list.begin(), list.end(),
                           [&](WindowsTimerEntry* e) { return e->timerId == timerId; });
    if (it == list.end())
    {
        GetWindowsTimerLoop().KillTimer(timerId);
        return;
    }
    WindowsTimerEntry* entry = *it;
    entry->target->OnWindowsTimer(entry);
}
