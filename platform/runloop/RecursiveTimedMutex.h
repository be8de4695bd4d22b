// A recursive mutex whose wait can time out, for the UI lock and the engine lock: a thread
// that must give up when asked to stop (the UI loop, the scheduler's timer thread) waits for
// it in slices. Built on a plain mutex and a condition variable rather than
// std::recursive_timed_mutex, whose timed wait ThreadSanitizer does not follow.
#pragma once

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
        std::lock_guard lock(m_mutex);
        if (--m_depth == 0)
        {
            m_owner = {};
            m_free.notify_one();
        }
    }

    // Gives the lock up completely, however deep the calling thread holds it, and answers the
    // depth for RestoreDepth; 0 when the thread does not hold it.
    int ReleaseAll()
    {
        std::lock_guard lock(m_mutex);
        if (!m_depth || m_owner != std::this_thread::get_id())
            return 0;
        const int depth = m_depth;
        m_depth = 0;
        m_owner = {};
        m_free.notify_one();
        return depth;
    }
    void RestoreDepth(int depth)
    {
        if (depth <= 0)
            return;
        lock();
        std::lock_guard guard(m_mutex);
        m_depth = depth;
    }

  private:
    bool Acquire(const std::chrono::milliseconds* wait)
    {
        std::unique_lock lock(m_mutex);
        const auto me = std::this_thread::get_id();
        if (m_depth && m_owner == me)
        {
            ++m_depth;
            return true;
        }
        auto isFree = [this] { return m_depth == 0; };
        if (!wait)
            m_free.wait(lock, isFree);
        else if (!m_free.wait_for(lock, *wait, isFree))
            return false;
        m_owner = me;
        m_depth = 1;
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_free;
    std::thread::id m_owner;
    int m_depth = 0;
};

} // namespace kestrune
