// Runs a function on the UI loop from a test's or benchmark's own thread and waits for it: what
// must happen where the windows' repaints and timers run (calls that check for the loop thread).
#pragma once

#include "platform/runloop/RunOnUiLoop.h"

namespace testx
{
template <class F> void OnUiLoop(F f)
{
    kestrune::RunOnUiLoop(std::move(f));
}
} // namespace testx
