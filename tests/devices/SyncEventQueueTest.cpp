// The device-event queue on its own: the event kinds and their accessors, global posting
// order, events of a deleted receiver dropped, posts made by a handler delivered in the same
// drain, discarded events never delivered, posts from many threads, and the drain timer on a
// fake-clock loop.
#include "components/devices/SyncEventQueue.h"

#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// A component that records the codes it receives.
struct Receiver : ISyncEventReceiver
{
    explicit Receiver(std::vector<std::pair<int, int>>& log, int name)
        : log(log), name(name), handle(new SyncInstHandle(this))
    {
    }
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
        auto* event = new SyncEventInt(0, code);
        event->m_handle = handle->AddRef();
        queue.Push(event);
    }

    std::vector<std::pair<int, int>>& log;
    int name;
    SyncInstHandle* handle;
    std::function<void(SyncEvent*)> onEvent;
};

// Which of the five accessors answer non-null, as a bit each: float, int, bool, string, spatial.
int Answers(SyncEvent& e)
{
    return (e.AsFloat() ? 1 : 0) | (e.AsInt() ? 2 : 0) | (e.AsBool() ? 4 : 0) |
           (e.AsString() ? 8 : 0) | (e.AsSpatial() ? 16 : 0);
}
} // namespace

TEST(SyncEvent, EachKindAnswersOnlyItsOwnAccessorWithItsPayload)
{
    SyncSpatialData spatial{};
    for (int i = 0; i < 10; ++i)
        spatial[static_cast<size_t>(i)] = i * 0.5 - 1e300 * (i == 9);
    SyncEvent base(1);
    SyncEventFloat f(-2.5f, 2);
    SyncEventInt n(INT64_C(0x123456789ABCDEF0), 3);
    SyncEventBool b(true, 4);
    SyncEventString s("Trying to connect...", 5);
    SyncEventSpatial p(spatial, 6);
    struct Case
    {
        SyncEvent* event;
        int answers;
        int code;
    };
    for (Case c : {Case{&base, 0, 1}, {&f, 1, 2}, {&n, 2, 3}, {&b, 4, 4}, {&s, 8, 5}, {&p, 16, 6}})
    {
        EXPECT_EQ(Answers(*c.event), c.answers) << c.code;
        EXPECT_EQ(c.event->m_code, c.code);
        EXPECT_EQ(c.event->m_handle, nullptr);
    }
    EXPECT_EQ(*f.AsFloat(), -2.5f);
    EXPECT_EQ(*n.AsInt(), INT64_C(0x123456789ABCDEF0)); // all 64 bits kept
    EXPECT_EQ(n.AsString(), nullptr);
    EXPECT_TRUE(*b.AsBool());
    EXPECT_EQ(*s.AsString(), CString("Trying to connect..."));
    EXPECT_EQ(*p.AsSpatial(), spatial);
}

TEST(SyncEvent, AStringEventKeepsTheTextItWasGiven)
{
    CString text = "first";
    SyncEventString event(text, 2);
    text = "changed right after posting";
    EXPECT_EQ(*event.AsString(), CString("first"));
}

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
    EXPECT_EQ(a.handle->GetRefCount(), 3); // the component and its two events
    queue.DispatchAll();
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 10}, {2, 20}, {1, 11}, {2, 21}}));
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_EQ(a.handle->GetRefCount(), 1);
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

TEST(SyncEventQueue, AHandlerThatDeletesAnotherComponentDropsItsLaterEvents)
{
    SyncEventQueue queue;
    std::vector<std::pair<int, int>> log;
    Receiver a(log, 1);
    auto b = std::make_unique<Receiver>(log, 2);
    a.onEvent = [&](SyncEvent*) { b.reset(); };
    b->Post(queue, 20);
    a.Post(queue, 10);
    b->Post(queue, 21);
    queue.DispatchAll();
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{2, 20}, {1, 10}}));
}

TEST(SyncEventQueue, AnEventPostedByAHandlerArrivesInTheSameDrain)
{
    SyncEventQueue queue;
    std::vector<std::pair<int, int>> log;
    Receiver a(log, 1);
    a.onEvent = [&](SyncEvent* event)
    {
        if (event->m_code < 3)
            a.Post(queue, event->m_code + 1);
    };
    a.Post(queue, 1);
    queue.DispatchAll();
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}}));
    EXPECT_EQ(queue.GetCount(), 0);
}

// A handler that closes a device joins its worker, which may be posting right then: the drain
// must not hold the queue while it delivers, or the two wait for each other.
TEST(SyncEventQueue, AHandlerMayWaitForAWorkerThatPosts)
{
    SyncEventQueue queue;
    std::vector<std::pair<int, int>> log;
    Receiver a(log, 1);
    a.onEvent = [&](SyncEvent* event)
    {
        if (event->m_code != 1)
            return;
        std::thread worker([&] { a.Post(queue, 2); });
        worker.join();
        a.Post(queue, 3);
    };
    a.Post(queue, 1);
    queue.DispatchAll();
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}}));
}

// The close handshake runs due timers, the drain among them, from inside a handler: the nested
// drain goes on with the events queued behind the one being handled, in their order.
TEST(SyncEventQueue, ANestedDrainKeepsThePostingOrder)
{
    SyncEventQueue queue;
    std::vector<std::pair<int, int>> log;
    Receiver a(log, 1);
    a.onEvent = [&](SyncEvent* event)
    {
        if (event->m_code == 1)
        {
            a.Post(queue, 4);
            queue.DispatchAll();
        }
    };
    a.Post(queue, 1);
    a.Post(queue, 2);
    a.Post(queue, 3);
    queue.DispatchAll();
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {1, 4}}));
}

TEST(SyncEventQueue, EventsLeftAtTheEndAreNeverDelivered)
{
    std::vector<std::pair<int, int>> log;
    Receiver a(log, 1);
    {
        SyncEventQueue queue;
        a.Post(queue, 1);
        queue.Push(new SyncEventBool(true, 2)); // never posted through a component: no handle
        a.Post(queue, 3);
        queue.DiscardAll();
        EXPECT_EQ(queue.GetCount(), 0);
        a.Post(queue, 4);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(a.handle->GetRefCount(), 1);
}

TEST(SyncEventQueue, PostsFromManyThreadsKeepEachThreadsOrder)
{
    SyncEventQueue queue;
    std::vector<std::pair<int, int>> log;
    Receiver a(log, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 200; ++i)
                    a.Post(queue, t * 1000 + i);
            });
    for (int i = 0; i < 20; ++i)
        queue.DispatchAll();
    for (auto& thread : threads)
        thread.join();
    queue.DispatchAll();
    ASSERT_EQ(log.size(), 800u);
    std::vector<int> last(4, -1);
    for (auto [name, code] : log)
    {
        EXPECT_EQ(code % 1000, last[static_cast<size_t>(code / 1000)] + 1) << code;
        last[static_cast<size_t>(code / 1000)] = code % 1000;
    }
}

TEST(SyncEventQueue, TheTimerDrainsEveryTenMillisecondsUntilStopped)
{
    kestrune::RunLoop loop(kestrune::RunLoop::kFakeClock);
    SyncEventQueue queue;
    std::vector<std::pair<int, int>> log;
    Receiver a(log, 1);
    queue.StartTimer(loop);
    const uint32_t id = queue.GetTimerId();
    EXPECT_NE(id, 0u);
    queue.StartTimer(loop); // already running: the same timer
    EXPECT_EQ(queue.GetTimerId(), id);

    a.Post(queue, 1);
    loop.Advance(9);
    EXPECT_TRUE(log.empty());
    loop.Advance(1);
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 1}}));
    a.Post(queue, 2);
    a.Post(queue, 3);
    loop.Advance(10);
    EXPECT_EQ(log.size(), 3u);

    queue.StopTimer();
    EXPECT_EQ(queue.GetTimerId(), 0u);
    EXPECT_FALSE(loop.HasTimer(id));
    a.Post(queue, 4);
    loop.Advance(100);
    EXPECT_EQ(log.size(), 3u);
}
