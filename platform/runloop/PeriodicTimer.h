// A thread that calls one function at a fixed period, standing in for a periodic multimedia
// timer. Deadlines are absolute on CLOCK_MONOTONIC (steady_clock), so the period does not drift
// with the time the callback takes; a callback that overruns whole periods skips them. Stop()
// joins the thread: once it returns, the callback never runs again, so no thread outlives the
// object it serves. Stop() must not be called from the callback itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrune
{
class PeriodicTimer
{
  public:
    PeriodicTimer() = default;
    ~PeriodicTimer() { Stop(); }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts the thread (after a Stop() of any earlier one).
    void Start(uint32_t periodMs, std::function<void()> tick);
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

  private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequest = false;
    std::thread m_thread;
};
} // namespace kestrune
