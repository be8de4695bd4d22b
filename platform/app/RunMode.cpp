#include "platform/app/RunMode.h"

#include <atomic>

namespace
{
std::atomic<int> g_runMode{kRunModeEditor};
}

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
