// The queue of MIDI for the host: events from several delivering threads all arrive, each
// thread's in its own order, while the audio side takes them out block by block.
#include "engine/OutgoingMidiQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct Event
{
    int producer;
    int sequence;
};

TEST(OutgoingMidiQueue, TakesEverythingInArrivalOrder)
{
    OutgoingMidiQueue<int> queue;
    std::vector<int> out{42};
    EXPECT_FALSE(queue.TakeAll(&out));
    EXPECT_TRUE(out.empty());
    for (int i = 0; i < 5; ++i)
        queue.Append(i);
    EXPECT_TRUE(queue.TakeAll(&out));
    EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(queue.TakeAll(&out));
}

TEST(OutgoingMidiQueue, ConcurrentProducersLoseNothing)
{
    constexpr int kProducers = 4;
    constexpr int kEach = 5000;
    OutgoingMidiQueue<Event> queue;
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back(
            [&, p]
            {
                for (int i = 0; i < kEach; ++i)
                    queue.Append({p, i});
                ++done;
            });
    std::vector<int> next(kProducers, 0);
    std::vector<Event> block;
    int total = 0;
    bool ordered = true;
    auto drain = [&]
    {
        queue.TakeAll(&block);
        for (const Event& e : block)
        {
            ordered = ordered && e.sequence == next[static_cast<size_t>(e.producer)];
            ++next[static_cast<size_t>(e.producer)];
            ++total;
        }
    };
    while (done < kProducers)
        drain();
    for (auto& t : producers)
        t.join();
    drain();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(total, kProducers * kEach);
}
} // namespace
