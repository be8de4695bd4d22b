// A recursive mutex whose wait can time out, for the UI lock and the engine lock: a thread
// that must give up when asked to stop (the UI loop, the scheduler's timer thread) waits for
// it in slices. Built on a plain mutex and a condition variable rather than
// std::recursive_timed_mutex, whose timed wait ThreadSanitizer does not follow.
//
// The audio thread takes the engine lock several times per block, almost always free, so a
// lock that nobody else holds costs one atomic exchange each way: `m_state` is 0 (free), 1
// (held) or 2 (held, and a thread may be waiting for it); only a thread that finds it held
// takes the plain mutex and waits, and only a release that finds 2 takes the mutex to wake
// one. A waiter sets 2 under the mutex before it waits, so a release between its look and its
// wait blocks on the mutex until the wait has begun, and its wake-up is never lost. The owner
// is an atomic (a thread finds its own id there only while it holds the lock); the depth is
// touched by the owner alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kestrune
{
class RecursiveTimedMutex
{
  public:
    void lock() { (void)Acquire(nullptr); }
    bool try_lock_for(std::chrono::milliseconds wait) { return Acquire(&wait); }
    void unlock()
    {
        if (--m_depth > 0)
            return;
        m_owner.store({}, std::memory_order_relaxed);
        Release();
    }

    // Only the owner finds its own id there, so the answer is exact for the calling thread.
    bool HeldHere() const
    {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // Gives the lock up completely, however deep the calling thread holds it, and answers the
    // depth for RestoreDepth; 0 when the thread does not hold it.
    int ReleaseAll()
    {
        if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
            return 0;
        const int depth = m_depth;
        m_depth = 0;
        m_owner.store({}, std::memory_order_relaxed);
        Release();
        return depth;
    }
    void RestoreDepth(int depth)
    {
        if (depth <= 0)
            return;
        lock();
        m_depth = depth;
    }

  private:
    bool Acquire(const std::chrono::milliseconds* wait)
    {
        const auto me = std::this_thread::get_id();
        if (m_owner.load(std::memory_order_relaxed) == me)
        {
            ++m_depth;
            return true;
        }
        int free = 0;
        if (!m_state.compare_exchange_strong(free, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed) &&
            !Wait(wait))
            return false;
        m_owner.store(me, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }
    // Takes the lock (answering true) once it is free, marking it waited for; false when the
    // wait ran out first.
    bool Wait(const std::chrono::milliseconds* wait)
    {
        std::unique_lock lock(m_mutex);
        const auto deadline =
            std::chrono::steady_clock::now() + (wait ? *wait : std::chrono::milliseconds::zero());
        while (m_state.exchange(2, std::memory_order_acquire) != 0)
        {
            if (!wait)
                m_free.wait(lock);
            else if (m_free.wait_until(lock, deadline) == std::cv_status::timeout)
                return m_state.exchange(2, std::memory_order_acquire) == 0;
        }
        return true;
    }
    void Release()
    {
        if (m_state.exchange(0, std::memory_order_release) == 2)
        {
            std::lock_guard lock(m_mutex);
            m_free.notify_one();
        }
    }

    std::atomic<int> m_state{0};
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
    std::mutex m_mutex;
    std::condition_variable m_free;
};

} // namespace kestrune
