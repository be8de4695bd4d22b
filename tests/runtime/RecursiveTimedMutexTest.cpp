// The lock of the UI and the engine: held recursively by one thread at a time under contention
// (every increment of four threads, each taking it two deep, is counted once); a timed wait
// gives up while another thread holds it and succeeds once it is let go; ReleaseAll lets
// another thread in however deep the caller held it, and RestoreDepth puts the depth back.
#include "platform/runloop/RecursiveTimedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using kestrune::RecursiveTimedMutex;
using namespace std::chrono_literals;

TEST(RecursiveTimedMutex, FourThreadsTakingItTwoDeepCountEveryIncrementOnce)
{
    RecursiveTimedMutex mutex;
    long counter = 0; // guarded by the mutex only
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    std::lock_guard outer(mutex);
                    std::lock_guard inner(mutex);
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    ++counter;
                    inside.fetch_sub(1);
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 4 * 20000);
    EXPECT_FALSE(overlapped);
}

TEST(RecursiveTimedMutex, ATimedWaitGivesUpWhileItIsHeldAndSucceedsOnceLetGo)
{
    RecursiveTimedMutex mutex;
    std::atomic<int> stage{0};
    std::thread holder(
        [&]
        {
            std::lock_guard hold(mutex);
            stage = 1;
            while (stage != 2)
                std::this_thread::yield();
        });
    while (stage != 1)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mutex.try_lock_for(20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    EXPECT_FALSE(mutex.try_lock_for(0ms));
    stage = 2;
    EXPECT_TRUE(mutex.try_lock_for(10s)); // woken when the holder lets go
    holder.join();
    EXPECT_TRUE(mutex.try_lock_for(0ms)); // and again, recursively
    mutex.unlock();
    mutex.unlock();
}

TEST(RecursiveTimedMutex, ReleaseAllLetsAnotherThreadInAndRestoreDepthTakesItBack)
{
    RecursiveTimedMutex mutex;
    EXPECT_EQ(mutex.ReleaseAll(), 0); // not held
    mutex.lock();
    mutex.lock();
    mutex.lock();
    EXPECT_EQ(mutex.ReleaseAll(), 3);
    bool entered = false;
    std::thread other(
        [&]
        {
            std::lock_guard lock(mutex);
            entered = true;
        });
    other.join();
    EXPECT_TRUE(entered);
    mutex.RestoreDepth(3);
    std::atomic<bool> took{true};
    std::thread probe([&] { took = mutex.try_lock_for(0ms); });
    probe.join();
    EXPECT_FALSE(took);
    for (int i = 0; i < 3; ++i)
        mutex.unlock();
    std::thread after(
        [&]
        {
            took = mutex.try_lock_for(0ms);
            if (took)
                mutex.unlock();
        });
    after.join();
    EXPECT_TRUE(took);
}
} // namespace
