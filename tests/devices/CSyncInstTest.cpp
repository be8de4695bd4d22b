// Device components through the process-wide queue: posts from any thread reach OnSyncEvent
// on the draining thread at the next 10 ms drain, in posting order per component; a component
// deleted before the drain never sees its events; a handler's own post arrives in the same
// drain; unload discards what is queued. Most cases run the window-timer loop on a fake clock;
// one runs the real UI loop.
#include "components/devices/CSyncInst.h"

#include "components/devices/SyncEventQueue.h"
#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using kestrune::RunLoop;

namespace
{
// Records (code, payload) of each event, and the thread it arrived on.
class RecordingSyncInst : public CSyncInst
{
  public:
    RecordingSyncInst() : CSyncInst(0, nullptr, nullptr, 0, 0) {}
    void OnSyncEvent(SyncEvent* event) override
    {
        const int64_t* n = event->AsInt();
        received.push_back({event->m_code, n ? *n : -1});
        threads.push_back(std::this_thread::get_id());
        if (onEvent)
            onEvent(event);
    }
    void Post(int code, int64_t value = 0) { PostSyncEvent(new SyncEventInt(value, code)); }

    struct Got
    {
        int code;
        int64_t value;
        bool operator==(const Got&) const = default;
    };
    std::vector<Got> received;
    std::vector<std::thread::id> threads;
    std::function<void(SyncEvent*)> onEvent;
};

class CSyncInstTest : public ::testing::Test
{
  protected:
    void SetUp() override { SetWindowsTimerLoop(&loop); }
    void TearDown() override
    {
        ShutdownSyncEventQueue();
        SetWindowsTimerLoop(nullptr);
    }
    RunLoop loop{RunLoop::kFakeClock};
};
} // namespace

TEST_F(CSyncInstTest, PostedEventsArriveAtTheNextDrainOfTheTimer)
{
    RecordingSyncInst c;
    EXPECT_EQ(GetSyncEventQueue().GetTimerId(), 0u); // nothing posted yet
    c.Post(5, 42);
    EXPECT_NE(GetSyncEventQueue().GetTimerId(), 0u);
    EXPECT_EQ(c.m_handle->GetRefCount(), 2);
    loop.Advance(SyncEventQueue::kTimerPeriodMs - 1);
    EXPECT_TRUE(c.received.empty());
    loop.Advance(1);
    EXPECT_EQ(c.received, (std::vector<RecordingSyncInst::Got>{{5, 42}}));
    EXPECT_EQ(c.m_handle->GetRefCount(), 1);
    c.PostSyncEvent(nullptr); // ignored
    EXPECT_EQ(GetSyncEventQueue().GetCount(), 0);
}

TEST_F(CSyncInstTest, TwoComponentsPostingAlternatelyGetTheirEventsInPostingOrder)
{
    RecordingSyncInst a, b;
    std::vector<int> order;
    a.onEvent = b.onEvent = [&](SyncEvent* e) { order.push_back(e->m_code); };
    for (int i = 0; i < 3; ++i)
    {
        a.Post(10 + i);
        b.Post(20 + i);
    }
    loop.Advance(10);
    EXPECT_EQ(order, (std::vector<int>{10, 20, 11, 21, 12, 22}));
    EXPECT_EQ(a.received, (std::vector<RecordingSyncInst::Got>{{10, 0}, {11, 0}, {12, 0}}));
}

TEST_F(CSyncInstTest, AComponentDeletedBeforeTheDrainNeverSeesItsEvents)
{
    RecordingSyncInst kept;
    int deliveredToGone = 0;
    {
        auto gone = std::make_unique<RecordingSyncInst>();
        gone->onEvent = [&](SyncEvent*) { ++deliveredToGone; };
        gone->Post(1);
        kept.Post(2);
        gone->Post(3);
    } // the handle lives on in the two events and is deleted with the last of them
    loop.Advance(10);
    EXPECT_EQ(deliveredToGone, 0);
    EXPECT_EQ(kept.received, (std::vector<RecordingSyncInst::Got>{{2, 0}}));
    EXPECT_EQ(GetSyncEventQueue().GetCount(), 0);
}

// A component's handle counts the text bytes of its events still pending (what a device thread
// holds back on), from the post until the event goes, delivered or discarded.
TEST_F(CSyncInstTest, PendingTextBytesAreCountedUntilTheirEventsGo)
{
    RecordingSyncInst a, b;
    int64_t seenInHandler = -1;
    a.onEvent = [&](SyncEvent*) { seenInHandler = a.m_handle->GetPendingBytes(); };
    a.PostSyncEvent(new SyncEventString(CString(std::string(1000, 'x').c_str()), 2));
    a.Post(1);
    b.PostSyncEvent(new SyncEventString("abc", 2));
    EXPECT_EQ(a.m_handle->GetPendingBytes(), 1000);
    EXPECT_EQ(b.m_handle->GetPendingBytes(), 3);
    loop.Advance(10);
    EXPECT_EQ(seenInHandler, 0); // the integer event in hand holds no text
    EXPECT_EQ(a.m_handle->GetPendingBytes(), 0);
    EXPECT_EQ(b.m_handle->GetPendingBytes(), 0);
    a.PostSyncEvent(new SyncEventString("lost", 2));
    ShutdownSyncEventQueue(); // discarded undelivered
    EXPECT_EQ(a.m_handle->GetPendingBytes(), 0);
}

TEST_F(CSyncInstTest, AHandlerThatPostsForItsOwnComponentSeesTheEventInTheSameDrain)
{
    RecordingSyncInst c;
    c.onEvent = [&](SyncEvent* e)
    {
        if (e->m_code == 1)
            c.Post(2);
    };
    c.Post(1);
    loop.Advance(10);
    EXPECT_EQ(c.received, (std::vector<RecordingSyncInst::Got>{{1, 0}, {2, 0}}));
}

TEST_F(CSyncInstTest, AHandlerMayDeleteItsOwnComponent)
{
    auto* c = new RecordingSyncInst;
    int seen = 0;
    c->onEvent = [&](SyncEvent*)
    {
        ++seen;
        delete c;
    };
    c->Post(1);
    c->Post(2); // queued behind the one whose handler deletes the component
    loop.Advance(10);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(GetSyncEventQueue().GetCount(), 0);
}

TEST_F(CSyncInstTest, PostsFromSeveralThreadsArriveOnTheDrainingThreadInEachThreadsOrder)
{
    RecordingSyncInst a, b;
    constexpr int kThreads = 4, kPerThread = 300;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kPerThread; ++i)
                    (i % 2 ? a : b).Post(t, i);
                --running;
            });
    while (running > 0) // drains while the threads post
        loop.Advance(10);
    for (auto& p : posters)
        p.join();
    loop.Advance(10);

    for (RecordingSyncInst* c : {&a, &b})
    {
        ASSERT_EQ(c->received.size(), static_cast<size_t>(kThreads * kPerThread / 2));
        std::vector<int64_t> last(kThreads, -1);
        for (const auto& got : c->received)
        {
            EXPECT_GT(got.value, last[static_cast<size_t>(got.code)]);
            last[static_cast<size_t>(got.code)] = got.value;
        }
        for (std::thread::id id : c->threads)
            EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST_F(CSyncInstTest, UnloadDiscardsQueuedEventsAndAPostAfterwardsStartsTheTimerAgain)
{
    RecordingSyncInst c;
    c.Post(1);
    const uint32_t id = GetSyncEventQueue().GetTimerId();
    ShutdownSyncEventQueue();
    EXPECT_EQ(GetSyncEventQueue().GetTimerId(), 0u);
    EXPECT_FALSE(loop.HasTimer(id));
    EXPECT_EQ(GetSyncEventQueue().GetCount(), 0);
    EXPECT_EQ(c.m_handle->GetRefCount(), 1);
    loop.Advance(50);
    EXPECT_TRUE(c.received.empty());

    c.Post(2);
    loop.Advance(10);
    EXPECT_EQ(c.received, (std::vector<RecordingSyncInst::Got>{{2, 0}}));
}

TEST(CSyncInstRealLoop, AWorkerThreadsEventIsHandledOnTheUiLoopThread)
{
    SetWindowsTimerLoop(nullptr);
    auto c = std::make_unique<RecordingSyncInst>();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool onLoopThread = false;
    c->onEvent = [&](SyncEvent*)
    {
        std::lock_guard lock(m);
        onLoopThread = kestrune::UiLoop().IsLoopThread();
        done = true;
        cv.notify_all();
    };
    std::thread([&] { c->Post(7, 8); }).join();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; }));
    }
    EXPECT_TRUE(onLoopThread);
    {
        kestrune::UiLock ui; // components go away on the UI thread
        c.reset();
    }
    ShutdownSyncEventQueue();
    kestrune::ShutdownUiLoop();
}
