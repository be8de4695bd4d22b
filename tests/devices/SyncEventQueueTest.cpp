#include "devices/SyncEventQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace
{
// A component that records the codes it receives.
struct Receiver : ISyncEventReceiver
{
    explicit Receiver(std::vector<std::pair<int, int>>& log, int name) : log(log), name(name), handle(new SyncInstHandle(this)) {}
    ~Receiver()
    {
        handle->ClearInstance();
        handle->Release();
    }
    void OnSyncEvent(SyncEvent* event) override
    {
        log.emplace_back(name, event->m_code);
        if (onEvent)
            onEvent(event);
    }
    // What a component's post does: the event takes a reference to the handle.
    void Post(SyncEventQueue& queue, int code)
    {
        auto* event = new SyncEvent(code);
        event->m_handle = handle->AddRef();
        queue.Push(event);
    }

    std::vector<std::pair<int, int>>& log;
    int name;
    SyncInstHandle* handle;
    std::function<void(SyncEvent*)> onEvent;
};
} // namespace

TEST(SyncEventQueue, DeliversInGlobalPostingOrder)
{
    SyncEventQueue queue;
    std::vector<std::pair<int, int>> log;
    Receiver a(log, 1), b(log, 2);
    a.Post(queue, 10);
    b.Post(queue, 20);
    a.Post(queue, 11);
    b.Post(queue, 21);
    EXPECT_EQ(queue.GetCount(), 4);
    queue.DispatchAll();
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 10}, {2, 20}, {1, 11}, {2, 21}}));
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(SyncEventQueue, EventsOfADeletedComponentAreDropped)
{
    SyncEventQueue queue;
    std::vector<std::pair<int, int>> log;
    Receiver kept(log, 1);
    {
        Receiver gone(log, 2);
        gone.Post(queue, 20);
        gone.Post(queue, 21);
    } // its handle lives on in the two events, and goes with the last of them
    kept.Post(queue, 10);
    queue.DispatchAll();
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 10}}));
}

TEST(SyncEventQueue, AnEventPostedByAHandlerArrivesInTheSameDrain)
{
    SyncEventQueue queue;
    std::vector<std::pair<int, int>> log;
    Receiver a(log, 1);
    a.onEvent = [&](SyncEvent* event) {
        if (event->m_code == 1)
            a.Post(queue, 2);
    };
    a.Post(queue, 1);
    queue.DispatchAll();
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
}

TEST(SyncEventQueue, EventsLeftAtTheEndAreNeverDelivered)
{
    std::vector<std::pair<int, int>> log;
    Receiver a(log, 1);
    {
        SyncEventQueue queue;
        a.Post(queue, 1);
        auto* orphan = new SyncEvent(2); // never posted through a component: no handle
        queue.Push(orphan);
    }
    EXPECT_TRUE(log.empty());
}

TEST(SyncEventQueue, PostsFromManyThreads)
{
    SyncEventQueue queue;
    std::vector<std::pair<int, int>> log;
    Receiver a(log, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                a.Post(queue, t * 1000 + i);
        });
    for (int i = 0; i < 10; ++i)
        queue.DispatchAll();
    for (auto& thread : threads)
        thread.join();
    queue.DispatchAll();
    ASSERT_EQ(log.size(), 400u);
    // Each thread's events arrive in the order it posted them.
    std::vector<int> last(4, -1);
    for (auto [name, code] : log)
    {
        EXPECT_GT(code % 1000, last[code / 1000]);
        last[code / 1000] = code % 1000;
    }
}
