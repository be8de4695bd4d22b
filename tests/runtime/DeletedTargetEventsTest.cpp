// Timed events aimed at a component that is deleted: deleting a component, a module or a module
// inside a module takes every queued event aimed at it or at anything inside it (the component
// itself or one of its outputs, on the event heap and on the trigger heap) out of the engine's
// scheduler before the memory goes, and hands each to the hand-off as discarded; events aimed
// elsewhere stay queued and arrive. Under AddressSanitizer a delivery into a deleted component
// is a use-after-free. The last case deletes modules under the engine lock while another
// thread runs blocks and a third posts (for ThreadSanitizer).
#include "engine/CInst.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/CTimedEventBase.h"
#include "engine/TimedEventScheduler.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/SchedulerWithoutClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
using modeltest::Place;
using modeltest::TestEngine;

// Counts the events that reach it, directly or through a link from an output aimed at.
class EventSink : public CInst
{
  public:
    explicit EventSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(modeltest::kTrigger, 0, 3);
        AppendOutput(modeltest::kTrigger, 4, 3);
    }
    void T_Event(CTimedEventBase*, int16_t) override { ++events; }
    std::atomic<int> events{0};
};

using testsupport::UseSchedulerWithoutClock;

std::vector<std::pair<CTimedEventBase*, bool>> g_handedOff;
void CollectHandOff(CTimedEventBase* event, bool discard)
{
    g_handedOff.emplace_back(event, discard);
}

CTimedEventBase* AimedAtComponent(CInst* target, double time = 0.0)
{
    auto* event = new CTimedEventBase(kTimedEventTrigger, time);
    event->m_pTargetComponent = target;
    return event;
}

CTimedEventBase* AimedAtOutput(CInst* owner, double time = 0.0)
{
    auto* event = new CTimedEventBase(kTimedEventTrigger, time);
    event->m_pTargetOutput = owner->m_outputs[0];
    return event;
}

// What a case deletes, built inside the root: the victim, and the components inside it that
// events are aimed at (the victim itself among them).
struct Victim
{
    CInst* victim = nullptr;
    std::vector<CInst*> aimedAt;
};

struct Case
{
    const char* name;
    Victim (*build)(CInstCustom* root, CSynth* engine);
};

EventSink* Sink(CInstCustom* module)
{
    return Place(module, new EventSink(module));
}

CInstCustom* Module(CInstCustom* parent, CSynth* engine)
{
    return Place(parent, new CInstCustom(engine, parent, 0, 0));
}

const Case kCases[] = {
    {"a component",
     [](CInstCustom* root, CSynth*)
     {
         EventSink* c = Sink(root);
         return Victim{c, {c}};
     }},
    {"a module",
     [](CInstCustom* root, CSynth* engine)
     {
         CInstCustom* m = Module(root, engine);
         EventSink* a = Sink(m);
         EventSink* b = Sink(m);
         return Victim{m, {m, a, b}};
     }},
    {"a module inside a module",
     [](CInstCustom* root, CSynth* engine)
     {
         CInstCustom* outer = Module(root, engine);
         EventSink* a = Sink(outer);
         CInstCustom* inner = Module(outer, engine);
         EventSink* b = Sink(inner);
         CInstCustom* innermost = Module(inner, engine);
         EventSink* c = Sink(innermost);
         return Victim{outer, {outer, a, inner, b, innermost, c}};
     }},
};

void DeleteFromRoot(CInstCustom* root, CInst* victim)
{
    EngineLock lock; // deletions run under the engine lock, as the audio path does
    root->m_pContents->RemoveComponent(victim);
    delete victim;
}
} // namespace

TEST(DeletedTargetEvents, DeletingAComponentOrAModuleTakesEveryEventAimedInsideIt)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        TestEngine t;
        TimedEventScheduler* scheduler = UseSchedulerWithoutClock(t.engine);
        // Survivors: a sibling before and after the victim, and one linked to the victim's
        // output when it has one (the link goes with the victim).
        EventSink* before = Sink(t.root);
        Victim v = c.build(t.root, &t.engine);
        EventSink* after = Sink(t.root);
        EventSink* linked = Sink(t.root);
        if (!v.victim->m_outputs.empty())
            modeltest::Wire(t.root, v.victim, 0, linked, 0);

        int aimedInside = 0;
        for (CInst* target : v.aimedAt)
        {
            t.engine.PostTimedEvent(AimedAtComponent(target));
            t.engine.PostTimedTrigger(AimedAtComponent(target, -1.0));
            aimedInside += 2;
            if (!target->m_outputs.empty())
            {
                t.engine.PostTimedEvent(AimedAtOutput(target));
                t.engine.PostTimedTrigger(AimedAtOutput(target, -1.0));
                aimedInside += 2;
            }
        }
        for (EventSink* s : {before, after})
        {
            t.engine.PostTimedEvent(AimedAtComponent(s));
            t.engine.PostTimedEvent(AimedAtOutput(s)); // its output has no link: nowhere
            t.engine.PostTimedTrigger(AimedAtComponent(s, -1.0));
        }
        t.engine.PostTimedEvent(new CTimedEventBase(kTimedEventTrigger, 0.0)); // no target
        const size_t events = scheduler->PendingEvents();
        const size_t triggers = scheduler->PendingTriggers();

        SetTimedEventHandOff(&CollectHandOff);
        DeleteFromRoot(t.root, v.victim);
        SetTimedEventHandOff(nullptr);
        EXPECT_EQ(g_handedOff.size(), static_cast<size_t>(aimedInside));
        for (auto& [event, discard] : g_handedOff)
        {
            EXPECT_TRUE(discard);
            delete event;
        }
        g_handedOff.clear();
        EXPECT_EQ(scheduler->PendingEvents() + scheduler->PendingTriggers(),
                  events + triggers - static_cast<size_t>(aimedInside));

        {
            EngineLock lock;
            scheduler->RunBlock(64, nullptr, 0, false, true);
        }
        scheduler->DeliverDueTriggers();
        EXPECT_EQ(scheduler->PendingEvents(), 0u);
        EXPECT_EQ(scheduler->PendingTriggers(), 0u);
        EXPECT_EQ(before->events, 2); // an event and a trigger each
        EXPECT_EQ(after->events, 2);
        EXPECT_EQ(linked->events, 0);
    }
}

TEST(DeletedTargetEvents, AModuleOfManyComponentsEachWithAnEventQueued)
{
    // 10^4 components inside (half of them one module deeper), each with an event queued, and
    // as many events aimed elsewhere (a look at the whole queue per component would take 10^8
    // steps).
    constexpr int kComponents = 10000;
    TestEngine t;
    TimedEventScheduler* scheduler = UseSchedulerWithoutClock(t.engine);
    EventSink* survivor = Sink(t.root);
    CInstCustom* m = Module(t.root, &t.engine);
    CInstCustom* inner = Module(m, &t.engine);
    for (int i = 0; i < kComponents; ++i)
    {
        EventSink* s = Sink(i % 2 ? m : inner);
        t.engine.PostTimedEvent(AimedAtComponent(s, 1e-6 * i));
        t.engine.PostTimedEvent(AimedAtComponent(survivor, 1e-6 * i));
    }
    DeleteFromRoot(t.root, m);
    EXPECT_EQ(scheduler->PendingEvents(), static_cast<size_t>(kComponents));
    {
        EngineLock lock;
        scheduler->RunBlock(4410, nullptr, 0, false, true);
    }
    EXPECT_EQ(survivor->events, kComponents);
}

TEST(DeletedTargetEvents, ModulesDeletedWhileAnotherThreadRunsBlocksAndAThirdPosts)
{
    TestEngine t;
    EventSink* survivor = Sink(t.root);
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread audio(
        [&]
        {
            while (!stop)
            {
                EngineLock lock;
                t.engine.GetScheduler()->RunBlock(32, nullptr, 0, false, true);
            }
        });
    std::thread poster( // posts without the engine lock, as MIDI input does
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                t.engine.PostTimedEvent(AimedAtComponent(survivor, t.engine.GetSchedulerTime()));
                ++posted;
            }
        });
    for (int round = 0; round < 200; ++round)
    {
        CInstCustom* m = nullptr;
        {
            EngineLock lock;
            m = Module(t.root, &t.engine);
            CInstCustom* inner = Module(m, &t.engine);
            for (CInstCustom* holder : {m, inner})
                for (int k = 0; k < 3; ++k)
                {
                    EventSink* s = Sink(holder);
                    const double soon = t.engine.GetSchedulerTime() + 1e-4 * k;
                    t.engine.PostTimedEvent(AimedAtComponent(s, soon));
                    t.engine.PostTimedEvent(AimedAtOutput(s, soon));
                }
        }
        std::this_thread::yield();
        DeleteFromRoot(t.root, m);
    }
    poster.join();
    while (survivor->events < posted)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(survivor->events, posted.load());
}

// A delivery beyond the pass's delivery limit goes to the timed-out handler with its target;
// when the delivery itself deleted that target, the handler must not get it.
std::vector<CInst*> g_timedOutTargets;
void RecordTimedOut(CInst* target)
{
    g_timedOutTargets.push_back(target);
}

TEST(DeletedTargetEvents, ADeliveryThatDeletesItsOwnTargetBeyondTheLimitIsNotReported)
{
    struct DeletesItsTarget : CTimedEventBase
    {
        DeletesItsTarget(CInstCustom* r, CInst* target) : CTimedEventBase(kTimedEventTrigger, 0.0)
        {
            root = r;
            m_pTargetComponent = target;
        }
        void Deliver() override { DeleteFromRoot(root, GetTargetComponent()); }
        CInstCustom* root;
    };
    TestEngine t;
    TimedEventScheduler* scheduler = UseSchedulerWithoutClock(t.engine);
    EventSink* doomed = Sink(t.root);
    EventSink* kept = Sink(t.root);
    for (int i = 0; i < TimedEventScheduler::kDeliveryLimit; ++i)
        t.engine.PostTimedEvent(new CTimedEventBase(kTimedEventTrigger, 0.0));
    t.engine.PostTimedEvent(new DeletesItsTarget(t.root, doomed));
    t.engine.PostTimedEvent(AimedAtComponent(kept));
    SetDeliveryLimitHandler(&RecordTimedOut);
    {
        EngineLock lock;
        scheduler->RunBlock(64, nullptr, 0, false, true);
    }
    SetDeliveryLimitHandler(nullptr);
    EXPECT_EQ(g_timedOutTargets, std::vector<CInst*>{kept});
    EXPECT_EQ(kept->events, 1);
}
