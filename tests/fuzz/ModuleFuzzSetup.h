// What the fuzz targets that load modules share, made once per process: the typed test
// components the fixtures name, a window-timer loop that never runs (components that start
// tickers get it), and no mapping or running of libraries embedded in fuzzed schematics.
#pragma once

#include "engine/WindowsTimer.h"
#include "platform/dll/MemoryDllMapping.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/TypedTestComponents.h"

struct ModuleFuzzSetup
{
    ModuleFuzzSetup()
    {
        modeltest::EnsureTypedTestComponents();
        modeltest::EnsureWirelessTestComponents();
        SetWindowsTimerLoop(&loop);
        SetMemoryDllCodeRuns(false);
    }
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    kestrune::MessageCapture messages;
};
