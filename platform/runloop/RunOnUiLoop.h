// Runs a function on the UI loop from another thread and waits until it has run: what must
// happen where the windows' events, repaints and timers run (calls that check for the loop
// thread). Never call it on the loop's own thread, which would wait for itself.
#pragma once

#include "platform/runloop/RunLoop.h"

#include <future>

namespace kestrune
{
template <class F> void RunOnUiLoop(F f)
{
    std::promise<void> done;
    UiLoop().Post(
        [&]
        {
            f();
            done.set_value();
        });
    done.get_future().wait();
}
} // namespace kestrune
