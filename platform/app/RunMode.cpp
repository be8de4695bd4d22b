/*
 * Keeps the run mode and the focus flag in two independent atomics; relaxed access makes each read
 * whole but does not publish other data written before a change.
 */
#include "platform/app/RunMode.h"

#include <atomic>

namespace
{
std::atomic<int> g_runMode{kRunModeEditor};
std::atomic<bool> g_focusMode{false};
} // namespace

int GetRunMode()
{
    return g_runMode.load(std::memory_order_relaxed);
}

void SetRunMode(int mode)
{
    g_runMode.store(mode, std::memory_order_relaxed);
}

bool IsFLStudioMode()
{
    int m = GetRunMode();
    return m == 3 || m == 4;
}

bool IsFocusMode()
{
    return g_focusMode.load(std::memory_order_relaxed);
}

void SetFocusMode(bool on)
{
    g_focusMode.store(on, std::memory_order_relaxed);
}
