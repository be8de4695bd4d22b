// The periodic timer thread: wait_until on absolute steady_clock deadlines (CLOCK_MONOTONIC on
// Linux), woken early only by the stop request.
#include "platform/runloop/PeriodicTimer.h"

#include <chrono>

namespace kestrune
{
void PeriodicTimer::Start(uint32_t periodMs, std::function<void()> tick)
{
    // Assigning to a joinable std::thread terminates the process, so the earlier thread is joined
    // first, before its stop flag is cleared below.
    Stop();
    {
        std::lock_guard lock(m_mutex);
        m_stopRequest = false;
    }
    // A zero period becomes 1 ms, since the loop would otherwise never wait.
    const auto period = std::chrono::milliseconds(periodMs ? periodMs : 1);
    m_thread = std::thread(
        [this, period, tick = std::move(tick)]
        {
            auto deadline = std::chrono::steady_clock::now() + period;
            std::unique_lock lock(m_mutex);
            for (;;)
            {
                if (m_wake.wait_until(lock, deadline, [this] { return m_stopRequest; }))
                    return;
                // Unlocked so that Stop() can set its flag during a long callback; the next
                // wait_until sees it before sleeping.
                lock.unlock();
                tick();
                lock.lock();
                deadline += period;
                const auto now = std::chrono::steady_clock::now();
                // After an overrun the schedule restarts from now: period 10, deadline 100,
                // callback done at 137 gives 147, not 110.
                if (deadline <= now)
                    deadline = now + period;
            }
        });
}

void PeriodicTimer::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequest = true;
    }
    m_wake.notify_all();
    // False if never started or already joined, so repeated stops are harmless.
    if (m_thread.joinable())
        m_thread.join();
}
} // namespace kestrune
