// The UI loop: window-timer semantics and posting on the fake clock, and one real-time run of
// the loop thread (posts from several threads, a 10 ms timer, the UI lock around deliveries,
// stopping while the UI lock is held). The 10 ms timer thread stops by joining.
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/PeriodicTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

using kestrune::RunLoop;

namespace
{
struct Record
{
    std::vector<std::string> log;
    RunLoop::TimerProc Proc(const char* name)
    {
        return [this, name](uint32_t, uint32_t time)
        { log.push_back(name + std::string("@") + std::to_string(time)); };
    }
};
} // namespace

TEST(RunLoopFake, TimersFireAtEveryDeadlineInTimeOrder)
{
    RunLoop loop(RunLoop::kFakeClock);
    Record r;
    loop.SetTimer(0, 10, r.Proc("a"));
    loop.SetTimer(0, 25, r.Proc("b"));
    loop.Advance(50);
    EXPECT_EQ(r.log,
              (std::vector<std::string>{"a@10", "a@20", "b@25", "a@30", "a@40", "a@50", "b@50"}));
    EXPECT_EQ(loop.Now(), 50u);
}

TEST(RunLoopFake, SetTimerWithARunningIdRestartsItAndKillStopsIt)
{
    RunLoop loop(RunLoop::kFakeClock);
    Record r;
    const uint32_t id = loop.SetTimer(0, 10, r.Proc("a"));
    ASSERT_NE(id, 0u);
    loop.Advance(15);
    EXPECT_EQ(loop.SetTimer(id, 20, r.Proc("b")), id); // deadline now 35
    EXPECT_EQ(loop.SetTimer(id + 100, 20, r.Proc("x")), 0u);
    loop.Advance(20);
    EXPECT_TRUE(loop.KillTimer(id));
    EXPECT_FALSE(loop.KillTimer(id));
    EXPECT_FALSE(loop.HasTimer(id));
    loop.Advance(100);
    EXPECT_EQ(r.log, (std::vector<std::string>{"a@10", "b@35"}));
}

TEST(RunLoopFake, ATimerKilledByAnEarlierDeliveryAtTheSameTimeDoesNotRun)
{
    RunLoop loop(RunLoop::kFakeClock);
    Record r;
    uint32_t second = 0;
    loop.SetTimer(0, 10,
                  [&](uint32_t, uint32_t)
                  {
                      loop.KillTimer(second);
                      r.log.push_back("first");
                  });
    second = loop.SetTimer(0, 10, r.Proc("second"));
    loop.Advance(30);
    EXPECT_EQ(r.log, (std::vector<std::string>{"first", "first", "first"}));
}

TEST(RunLoopFake, PostedMessagesRunInOrderBeforeLaterTimers)
{
    RunLoop loop(RunLoop::kFakeClock);
    std::vector<int> order;
    loop.SetTimer(0, 10,
                  [&](uint32_t, uint32_t)
                  {
                      order.push_back(0);
                      loop.Post([&] { order.push_back(2); }); // runs before the next deadline
                  });
    loop.Post([&] { order.push_back(1); });
    loop.Advance(20);
    EXPECT_EQ(order, (std::vector<int>{1, 0, 2, 0, 2}));
    EXPECT_FALSE(loop.RunOnePosted());
}

TEST(RunLoopReal, DeliversPostsAndTimersOnItsThreadUnderTheUiLock)
{
    RunLoop loop(RunLoop::kRealTime);
    std::mutex m;
    std::condition_variable cv;
    int shared = 0; // touched only under the UI lock
    int ticks = 0;
    int posts = 0;
    bool offThread = false;
    auto bump = [&](bool tick)
    {
        ++shared;
        offThread |= !loop.IsLoopThread();
        std::lock_guard lock(m);
        (tick ? ticks : posts) += 1;
        cv.notify_all();
    };
    const uint32_t id = loop.SetTimer(0, 10, [&](uint32_t, uint32_t) { bump(true); });
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back(
            [&]
            {
                for (int i = 0; i < 50; ++i)
                    loop.Post([&] { bump(false); });
            });
    for (int i = 0; i < 200; ++i)
    {
        kestrune::UiLock ui;
        ++shared;
    }
    for (auto& t : posters)
        t.join();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20),
                                [&] { return posts == 200 && ticks >= 3; }));
    }
    {
        kestrune::UiLock ui;
        EXPECT_TRUE(loop.KillTimer(id));
        const int ticksAtKill = ticks;
        EXPECT_EQ(shared, 400 + ticksAtKill);
        EXPECT_FALSE(offThread);
        loop.Post([] {});
        loop.Stop(); // the loop may be waiting for the UI lock we hold
        EXPECT_EQ(ticks, ticksAtKill);
    }
}

// A modal loop opened by a posted message (an open menu): timers and later posts still run
// inside it, on the loop thread and under the UI lock, while another thread can take the UI
// lock between its turns; it returns once its condition holds, with the UI lock held as deep as
// before.
TEST(RunLoopReal, NestedLoopKeepsDeliveringAndLetsOtherThreadsTakeTheUiLock)
{
    RunLoop loop(RunLoop::kRealTime);
    std::atomic<int> ticks{0};
    std::atomic<bool> otherTookLock{false};
    std::atomic<bool> finished{false};
    const uint32_t id = loop.SetTimer(0, 5, [&](uint32_t, uint32_t) { ++ticks; });
    loop.Post(
        [&]
        {
            bool posted = false;
            loop.Post([&] { posted = true; });
            std::thread other(
                [&]
                {
                    kestrune::UiLock ui;
                    otherTookLock = true;
                });
            kestrune::LockUi(); // held twice now, as by a procedure that locked again
            loop.RunNestedUntil([&] { return posted && ticks >= 3 && otherTookLock; });
            other.join();
            kestrune::UnlockUi();
            finished = true;
        });
    for (int i = 0; i < 4000 && !finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(otherTookLock);
    kestrune::UiLock ui; // free again: the modal loop restored the depth it found
    loop.KillTimer(id);
    loop.Stop();
}

TEST(RunLoopReal, ProcessLoopStartsOnFirstUseAndStopsOnShutdown)
{
    std::atomic<bool> ran{false};
    kestrune::UiLoop().Post([&] { ran = true; });
    for (int i = 0; i < 2000 && !ran; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ran);
    kestrune::ShutdownUiLoop();
}

TEST(PeriodicTimer, TicksUntilStopJoinsTheThread)
{
    kestrune::PeriodicTimer timer;
    std::atomic<int> ticks{0};
    timer.Start(10, [&] { ++ticks; });
    while (ticks < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    const int after = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks, after);
}

TEST(PeriodicTimer, TimeGetTimeFollowsTheMonotonicClockInMilliseconds)
{
    const uint32_t a = kestrune::timeGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32_t elapsed = kestrune::timeGetTime() - a; // unsigned: wraps like the original
    EXPECT_GE(elapsed, 20u);
}
