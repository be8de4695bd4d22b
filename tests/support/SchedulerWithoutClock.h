// Gives an engine a scheduler without its clock thread, so that only the test's own blocks
// deliver events and move the time line on: what a test counts as pending stays pending however
// long the machine takes between two of its steps. A header only.
#pragma once

#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/TimedEventScheduler.h"

namespace testsupport
{
inline TimedEventScheduler* UseSchedulerWithoutClock(CSynth& engine)
{
    delete engine.GetScheduler();
    auto* scheduler =
        new TimedEventScheduler(&engine, TimedEventScheduler::Options{false, nullptr});
    CSynthRooms::Core(engine).m_pScheduler = scheduler;
    return scheduler;
}
} // namespace testsupport
