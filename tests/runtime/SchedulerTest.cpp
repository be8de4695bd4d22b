// The timed-event scheduler: a reference model over random event sets (an event due at sample
// k is delivered after exactly k samples, equal times in posting order, events posted while
// delivering, with and without the engine lock held), the heap boundaries, silent blocks, the clock
// path on a fake clock, the trigger drain, cancelling, the delivery limit, a clock pass that waited
// for the lock while a block ran, and one real-time run of the 10 ms timer thread.
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/CTimedEventBase.h"
#include "engine/TimedEventScheduler.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
// Counts the samples the stream code ran.
struct CountingEngine : CSynth
{
    bool HasStreamCode() const override { return true; }
    void RunStreamCode(int frames, float**, int offset, bool, bool) override
    {
        samples += frames;
        calls.push_back({frames, offset});
    }
    void CheckVoiceSoundProcesses(int frames) override { checkedFrames += frames; }
    long samples = 0;
    long checkedFrames = 0;
    std::vector<std::pair<int, int>> calls; // (frames, offset)
};

struct Delivery
{
    int id;
    long atSample;
    double time;
    int frame; // GetDeliveryFrame() during the delivery
    bool operator==(const Delivery&) const = default;
};

struct Recorder
{
    CountingEngine* engine;
    TimedEventScheduler* scheduler;
    std::vector<Delivery> deliveries;
};

class RecordingEvent : public CTimedEventBase
{
  public:
    RecordingEvent(Recorder& r, int id, double time, int childId = -1)
        : CTimedEventBase(kTimedEventTrigger, time), m_r(r), m_id(id), m_childId(childId)
    {
    }
    void Deliver() override
    {
        m_r.deliveries.push_back({m_id, m_r.engine->samples, m_r.scheduler->GetTime(),
                                  m_r.scheduler->GetDeliveryFrame()});
        if (m_childId >= 0) // posted while delivering, due now: delivered in the same pass
            m_r.scheduler->PostEvent(new RecordingEvent(m_r, m_childId, m_r.scheduler->GetTime()));
    }

  private:
    Recorder& m_r;
    int m_id;
    int m_childId;
};

// Read by the clock pass on its own thread in one test.
std::atomic<uint32_t> g_fakeMs{0};
uint32_t FakeClock()
{
    return g_fakeMs;
}
const TimedEventScheduler::Options kFake{false, &FakeClock};
} // namespace

TEST(Scheduler, EventsAreDeliveredExactlyAtTheirSampleOverRandomSetsAndBlocks)
{
    std::mt19937 rng(20240611);
    for (int rate : {22050, 44100, 48000, 96000})
        for (int round = 0; round < 20; ++round)
        {
            CountingEngine engine;
            CSynthRooms::Runner(engine).m_streamCodeIdle = round % 2 == 0;
            // Half the rounds as the plugin's audio thread does it: blocks run under the engine
            // lock (what deliveries post goes to the heap of the lock holder) and some of the
            // events are posted under it too, between others posted without.
            const bool locked = round % 4 >= 2;
            CSynthRooms::Devices(engine).m_sampleRate = rate;
            TimedEventScheduler scheduler(&engine, kFake);
            Recorder r{&engine, &scheduler, {}};
            std::vector<int> blocks;
            long total = 0;
            while (total < 20000)
            {
                blocks.push_back(std::uniform_int_distribution<int>(0, 700)(rng));
                total += blocks.back();
            }
            // (sample, 0 for posted or 1 for posted while delivering, parent, id): a child is
            // due at once but numbered after every event posted before, so it follows them.
            std::vector<std::tuple<long, int, int, int>> expected;
            int nextId = 0;
            const int count = std::uniform_int_distribution<int>(1, 200)(rng);
            for (int e = 0; e < count; ++e)
            {
                long k = std::uniform_int_distribution<long>(0, total - 1)(rng);
                if (e > 0 && rng() % 4 == 0)
                    k = std::get<0>(expected.back()); // same time as an earlier one
                const int id = nextId++;
                const bool child = rng() % 5 == 0;
                const int childId = child ? nextId++ : -1;
                auto* event = new RecordingEvent(r, id, k / static_cast<double>(rate), childId);
                if (locked && rng() % 2 == 0)
                {
                    EngineLock lock;
                    scheduler.PostEvent(event);
                }
                else
                    scheduler.PostEvent(event);
                expected.emplace_back(k, 0, id, id);
                if (child)
                    expected.emplace_back(k, 1, id, childId);
            }
            std::sort(expected.begin(), expected.end());
            for (int frames : blocks)
            {
                std::optional<EngineLock> lock;
                if (locked)
                    lock.emplace();
                scheduler.RunBlock(frames, nullptr, 0, false, true);
            }

            ASSERT_EQ(r.deliveries.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
            {
                SCOPED_TRACE(testing::Message()
                             << "rate " << rate << " round " << round << " event " << i);
                EXPECT_EQ(r.deliveries[i].id, std::get<3>(expected[i]));
                EXPECT_EQ(r.deliveries[i].atSample, std::get<0>(expected[i]));
            }
            EXPECT_EQ(engine.samples, total);
            EXPECT_EQ(engine.checkedFrames, total);
        }
}

TEST(Scheduler, ABlockAdvancesTheTimeByFramesTimesTheSampleStep)
{
    CountingEngine engine;
    TimedEventScheduler scheduler(&engine, kFake);
    scheduler.RunBlock(64, nullptr, 0, false, true);
    EXPECT_EQ(scheduler.GetTime(), 0.0 + 64 * (1.0 / 44100.0));
    const double t0 = scheduler.GetTime();
    scheduler.RunBlock(64, nullptr, 0, false, true);
    EXPECT_EQ(scheduler.GetTime(), t0 + 64 * (1.0 / 44100.0));
}

// A delivery inside a block knows the frame of the caller's buffer it takes effect at (what
// the plugin stamps on the MIDI it sends); outside a block, and after it, the frame is 0.
TEST(Scheduler, ADeliveryInsideABlockKnowsItsFrameOfTheBuffer)
{
    CountingEngine engine;
    TimedEventScheduler scheduler(&engine, kFake);
    Recorder r{&engine, &scheduler, {}};
    const double step = 1.0 / 44100.0;
    scheduler.RunBlock(100, nullptr, 0, false, true); // the buffer's first 100 frames
    const double t0 = scheduler.GetTime();
    for (const int k : {0, 37, 64}) // 64: the block's end time, still this block's
        scheduler.PostEvent(new RecordingEvent(r, k, t0 + k * step));
    scheduler.RunBlock(64, nullptr, 100, false, true);
    EXPECT_EQ(scheduler.GetDeliveryFrame(), 0);
    g_fakeMs = 5000; // no block for a second: the clock path delivers
    scheduler.PostEvent(new RecordingEvent(r, 1000, scheduler.GetTime()));
    scheduler.RunByClock();
    ASSERT_EQ(r.deliveries.size(), 4u);
    const int frames[] = {100, 137, 164, 0};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(r.deliveries[i].frame, frames[i]) << "event " << r.deliveries[i].id;
}

// Between two events, code that does nothing per sample runs as one stretch; other code one
// sample at a time, as it always did. Events land on the same samples either way.
TEST(Scheduler, IdleCodeRunsAStretchBetweenEventsOtherCodeOneSampleAtATime)
{
    const double step = 1.0 / 44100.0;
    for (bool idle : {true, false})
    {
        SCOPED_TRACE(idle);
        CountingEngine engine;
        CSynthRooms::Runner(engine).m_streamCodeIdle = idle;
        TimedEventScheduler scheduler(&engine, kFake);
        Recorder r{&engine, &scheduler, {}};
        for (const int k : {3, 3, 9})
            scheduler.PostEvent(new RecordingEvent(r, k, k * step));
        scheduler.RunBlock(12, nullptr, 100, false, true);
        std::vector<std::pair<int, int>> expected = {{3, 100}, {6, 103}, {3, 109}};
        if (!idle)
        {
            expected.clear();
            for (int k = 0; k < 9; ++k)
                expected.push_back({1, 100 + k});
            expected.push_back({3, 109}); // the rest after the last event is one call
        }
        EXPECT_EQ(engine.calls, expected);
        ASSERT_EQ(r.deliveries.size(), 3u);
        EXPECT_EQ(r.deliveries[0].atSample, 3);
        EXPECT_EQ(r.deliveries[1].atSample, 3);
        EXPECT_EQ(r.deliveries[2].atSample, 9);
        EXPECT_EQ(r.deliveries[2].frame, 109);
        EXPECT_EQ(engine.samples, 12);
    }
}

TEST(Scheduler, EventsAreDueAtOrBeforeAndTriggersStrictlyBefore)
{
    CountingEngine engine;
    TimedEventScheduler scheduler(&engine, kFake);
    Recorder r{&engine, &scheduler, {}};
    scheduler.PostEvent(new RecordingEvent(r, 0, 0.5));
    scheduler.PostTrigger(new RecordingEvent(r, 1, 0.5));
    EXPECT_EQ(scheduler.PopDueEvent(0.4999), nullptr);
    EXPECT_EQ(scheduler.PopDueTrigger(0.5), nullptr);
    CTimedEventBase* e = scheduler.PopDueEvent(0.5);
    CTimedEventBase* t = scheduler.PopDueTrigger(0.5000001);
    ASSERT_TRUE(e && t);
    EXPECT_EQ(e->GetKind(), kTimedEventTrigger);
    delete e;
    delete t;
}

TEST(Scheduler, TheTriggerDrainDeliversOnlyTriggersBeforeTheCurrentTime)
{
    CountingEngine engine;
    TimedEventScheduler scheduler(&engine, kFake);
    Recorder r{&engine, &scheduler, {}};
    scheduler.PostTrigger(new RecordingEvent(r, 1, 0.0)); // equals the time: waits
    scheduler.DeliverDueTriggers();
    EXPECT_TRUE(r.deliveries.empty());
    scheduler.RunBlock(10, nullptr, 0, false, true);
    scheduler.PostTrigger(new RecordingEvent(r, 2, 0.0));
    scheduler.DeliverDueTriggers();
    ASSERT_EQ(r.deliveries.size(), 2u);
    EXPECT_EQ(r.deliveries[0].id, 1); // equal times: creation order
    EXPECT_EQ(scheduler.PendingTriggers(), 0u);
}

// A silent block steps no code, but each stretch between its events runs in one call as its
// rest does, so every sample of it counts and an event sees the samples before it.
TEST(Scheduler, ASilentBlockClearsOnlyItsPartAndRunsEachStretchInOneCall)
{
    CountingEngine engine;
    CSynthRooms::Runner(engine).m_silenced = true;
    CSynthRooms::Listeners(engine).m_vstOutputs.push_back(nullptr); // one plugin output
    TimedEventScheduler scheduler(&engine, kFake);
    Recorder r{&engine, &scheduler, {}};
    std::vector<float> out(32, 1.0f);
    float* outputs[] = {out.data()};
    scheduler.PostEvent(new RecordingEvent(r, 0, 5 / 44100.0));
    scheduler.RunBlock(16, outputs, 8, false, true);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(out[i], (i >= 8 && i < 24) ? 0.0f : 1.0f) << i;
    ASSERT_EQ(r.deliveries.size(), 1u);
    EXPECT_EQ(r.deliveries[0].atSample, 5);
    EXPECT_EQ(engine.samples, 16);
    EXPECT_EQ(engine.calls, (std::vector<std::pair<int, int>>{{5, 8}, {11, 13}}));
    CSynthRooms::Listeners(engine).m_vstOutputs.clear();
}

TEST(Scheduler, TheClockPathWaitsASecondAfterTheLastBlockThenFollowsTheClock)
{
    CountingEngine engine;
    g_fakeMs = 0xFFFFFF00u; // wraps during the test
    TimedEventScheduler scheduler(&engine, kFake);
    Recorder r{&engine, &scheduler, {}};
    scheduler.SetAudioRunning(true);
    scheduler.RunBlock(441, nullptr, 0, false, true); // time 0.01
    scheduler.PostEvent(new RecordingEvent(r, 0, 0.5));
    g_fakeMs += 999;
    scheduler.RunByClock();
    EXPECT_DOUBLE_EQ(scheduler.GetTime(), 0.01);
    g_fakeMs += 1;
    scheduler.RunByClock(); // 1000 ms since the block: the clock takes over from the block tick
    EXPECT_DOUBLE_EQ(scheduler.GetTime(), 1.01);
    ASSERT_EQ(r.deliveries.size(), 1u);
    EXPECT_DOUBLE_EQ(r.deliveries[0].time, 0.5);
    g_fakeMs += 10;
    scheduler.RunByClock();
    EXPECT_DOUBLE_EQ(scheduler.GetTime(), 1.02);
    scheduler.Stop();
    g_fakeMs += 10;
    scheduler.RunByClock();
    EXPECT_DOUBLE_EQ(scheduler.GetTime(), 1.02);
}

// A clock pass that found no block running and then waited for the engine lock while a block
// ran under it must not deliver what that block posted for the next one, nor move the time
// line: the blocks have taken over. The pass is started before the block and kept waiting by
// the lock the block's caller holds; however far it got before the block, it delivers nothing.
TEST(Scheduler, AClockPassThatWaitedForTheLockDuringABlockLeavesItsEventsToTheNextBlock)
{
    CountingEngine engine;
    g_fakeMs = 5000;
    TimedEventScheduler scheduler(&engine, kFake);
    Recorder r{&engine, &scheduler, {}};
    std::thread pass;
    {
        EngineLock lock;
        pass = std::thread([&] { scheduler.RunByClock(); });        // no block has run yet
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let it reach the lock
        g_fakeMs += 20;
        scheduler.SetAudioRunning(true);
        scheduler.RunBlock(441, nullptr, 0, false, true); // time 0.01
        scheduler.PostEvent(new RecordingEvent(r, 0, scheduler.GetTime()));
    }
    pass.join();
    EXPECT_TRUE(r.deliveries.empty());
    EXPECT_EQ(scheduler.PendingEvents(), 1u);
    EXPECT_DOUBLE_EQ(scheduler.GetTime(), 0.01);
    scheduler.RunBlock(441, nullptr, 0, false, true);
    ASSERT_EQ(r.deliveries.size(), 1u);
    EXPECT_EQ(r.deliveries[0].atSample, 441);
}

namespace
{
std::vector<std::pair<CTimedEventBase*, bool>> g_handedOff;
void CollectHandOff(CTimedEventBase* e, bool discard)
{
    g_handedOff.emplace_back(e, discard);
}
int g_timedOut = 0;
void CountTimedOut(CInst*)
{
    ++g_timedOut;
}
} // namespace

TEST(Scheduler, CancelRemovesEventsAimedAtAComponentOrItsOutputs)
{
    modeltest::TestEngine t;
    auto* a = modeltest::Place(t.root, new modeltest::TestSource(t.root, modeltest::kTrigger));
    auto* b = modeltest::Place(t.root, new modeltest::TestSource(t.root, modeltest::kTrigger));
    TimedEventScheduler scheduler(&t.engine, kFake);
    auto aimed = [](CInst* c, CInstOutput* o)
    {
        auto* e = new CTimedEventBase(kTimedEventTrigger, 1.0);
        e->m_pTargetComponent = c;
        e->m_pTargetOutput = o;
        return e;
    };
    scheduler.PostEvent(aimed(a, nullptr));
    scheduler.PostEvent(aimed(b, nullptr));
    {
        // Posted by the lock holder (the heap of the audio thread's own posts), cancelled by
        // a thread without the lock all the same.
        EngineLock lock;
        scheduler.PostEvent(aimed(a, nullptr));
        scheduler.PostEvent(aimed(b, nullptr));
    }
    scheduler.PostTrigger(aimed(nullptr, a->m_outputs[0]));
    scheduler.PostTrigger(aimed(nullptr, b->m_outputs[0]));
    SetTimedEventHandOff(&CollectHandOff);
    scheduler.CancelEventsFor(a, true);
    SetTimedEventHandOff(nullptr);
    ASSERT_EQ(g_handedOff.size(), 3u);
    for (auto& [e, discard] : g_handedOff)
    {
        EXPECT_EQ(e->GetTargetComponent(), a);
        EXPECT_TRUE(discard);
        delete e;
    }
    g_handedOff.clear();
    EXPECT_EQ(scheduler.PendingEvents(), 2u);
    EXPECT_EQ(scheduler.PendingTriggers(), 1u);
}

TEST(Scheduler, DeliveriesBeyondTheLimitGoToTheTimedOutHandler)
{
    modeltest::TestEngine t;
    auto* ruby = modeltest::Place(t.root, new modeltest::TestSource(t.root, modeltest::kTrigger));
    CountingEngine engine;
    TimedEventScheduler scheduler(&engine, kFake);
    SetDeliveryLimitHandler(&CountTimedOut);
    for (auto post : {&TimedEventScheduler::PostEvent, &TimedEventScheduler::PostTrigger})
        for (int i = 0; i < TimedEventScheduler::kDeliveryLimit + 3; ++i)
        {
            auto* e = new CTimedEventBase(kTimedEventTrigger, 0.0);
            e->m_pTargetComponent = i < TimedEventScheduler::kDeliveryLimit ? nullptr : ruby;
            (scheduler.*post)(e);
        }
    g_timedOut = 0;
    scheduler.RunBlock(1, nullptr, 0, false, true);
    EXPECT_EQ(g_timedOut, 3); // every event beyond the limit
    scheduler.DeliverDueTriggers();
    EXPECT_EQ(g_timedOut, 4); // the trigger drain sets it once per pass
    SetDeliveryLimitHandler(nullptr);
}

TEST(Scheduler, TheEngineOwnsASchedulerWhoseTimerThreadDeliversWithoutBlocksAndIsJoined)
{
    struct Flag : CTimedEventBase
    {
        explicit Flag(bool& f) : CTimedEventBase(kTimedEventTrigger, 0.0), flag(f) {}
        void Deliver() override { flag = true; } // under the engine lock
        bool& flag;
    };
    bool delivered = false;
    {
        auto* engine = new CSynth;
        engine->PostTimedEvent(new Flag(delivered));
        engine->PostTimedTrigger(new CTimedEventBase(kTimedEventTrigger, 5.0));
        EXPECT_EQ(engine->GetScheduler()->PendingTriggers(), 1u);
        for (int i = 0; i < 2000; ++i)
        {
            EngineLock lock;
            if (delivered)
                break;
            UnlockEngine(); // let the timer thread in between checks
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            LockEngine();
        }
        delete engine; // joins the timer thread, discards the trigger
    }
    EngineLock lock;
    EXPECT_TRUE(delivered);
}
