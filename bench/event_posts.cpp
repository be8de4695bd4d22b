// Device events posted from four threads at once, as four device components' reader threads
// post them: each thread posts 1024 Int events for its own component (PostSyncEventTo: the
// handle's reference, the drain timer's check, the queue), and the queue's events are then
// discarded. The reference is the least such a queue can be: the same four threads allocate the
// same events and push them onto a std::deque under one std::mutex, which is then cleared.
// Both run on one pool of four threads started once, alternated round by round in the same run
// (wall clock: the work is spread over the threads). Counter "ratio" is ours over the mutex and
// deque (goal: at most 2); "ns_per_post" is the wall time of one post with four posting.
#include "components/devices/CSyncInst.h"
#include "components/devices/SyncEventQueue.h"
#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int kThreads = 4;
constexpr int kPostsPerThread = 1024;

// Four threads that each run job(thread index) once per Run, all started together.
class ThreadPool
{
  public:
    ThreadPool()
    {
        for (int k = 0; k < kThreads; ++k)
            m_threads.emplace_back([this, k] { Work(k); });
    }
    ~ThreadPool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    void Run(const std::function<void(int)>& job)
    {
        std::unique_lock lock(m_mutex);
        m_job = &job;
        m_busy = kThreads;
        ++m_generation;
        m_wake.notify_all();
        m_done.wait(lock, [this] { return m_busy == 0; });
    }

  private:
    void Work(int k)
    {
        unsigned long seen = 0;
        for (;;)
        {
            const std::function<void(int)>* job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
                if (m_stop)
                    return;
                seen = m_generation;
                job = m_job;
            }
            (*job)(k);
            std::lock_guard lock(m_mutex);
            if (--m_busy == 0)
                m_done.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    const std::function<void(int)>* m_job = nullptr;
    unsigned long m_generation = 0;
    int m_busy = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// A component that receives nothing (the events are discarded before any drain).
struct Receiver : ISyncEventReceiver
{
    void OnSyncEvent(SyncEvent*) override {}
};

void BM_PostsFromFourThreads(benchmark::State& state)
{
    kestrune::RunLoop loop(kestrune::RunLoop::kFakeClock); // the drain timer's, never run
    SetWindowsTimerLoop(&loop);
    Receiver receivers[kThreads];
    SyncInstHandle* handles[kThreads];
    for (int k = 0; k < kThreads; ++k)
        handles[k] = new SyncInstHandle(&receivers[k]);
    ThreadPool pool;

    const std::function<void(int)> post = [&](int k)
    {
        for (int i = 0; i < kPostsPerThread; ++i)
            PostSyncEventTo(handles[k], new SyncEventInt(i, 1));
    };
    std::mutex mutex;
    std::deque<std::unique_ptr<SyncEvent>> deque;
    const std::function<void(int)> push = [&](int)
    {
        for (int i = 0; i < kPostsPerThread; ++i)
        {
            std::unique_ptr<SyncEvent> event(new SyncEventInt(i, 1));
            std::lock_guard lock(mutex);
            deque.push_back(std::move(event));
        }
    };
    int counted = 0;
    const auto path = [&]
    {
        pool.Run(post);
        counted = GetSyncEventQueue().GetCount();
        GetSyncEventQueue().DiscardAll();
    };
    const auto reference = [&]
    {
        pool.Run(push);
        std::lock_guard lock(mutex);
        deque.clear();
    };
    RoundRobinOptions options;
    options.clock = BenchClock::Wall;
    ReportRoundRobin(state, "ns_per_post", kThreads * kPostsPerThread, path, reference, options);
    if (counted != kThreads * kPostsPerThread)
        state.SkipWithError("events were lost");
    for (SyncInstHandle* handle : handles)
        handle->Release();
    ShutdownSyncEventQueue();
    SetWindowsTimerLoop(nullptr);
}
BENCHMARK(BM_PostsFromFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
