// Redraw requests and redraw limiting on a fake 10 ms ticker: the whole-view and area redraw
// elements (at once, deferred during MIDI delivery, dropped while redraws are held), the
// limiter's window, and MIDI-thread triggers that reach the view above only on the UI loop.
#include "tests/gui/ViewChainSupport.h"

#include "components/gui/CInstDrawInvalidate.h"
#include "components/gui/CInstDrawInvalidateArea.h"
#include "components/gui/CInstRedrawLimiter.h"
#include "components/gui/CInstRedrawsSuspended.h"
#include "engine/CEngineState.h"
#include "engine/CSynthRooms.h"
#include "engine/MidiDeviceTables.h"
#include "engine/WindowsTimer.h"
#include "platform/app/RunMode.h"
#include "platform/midi/MidiMessage.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace modeltest;
using namespace viewtest;

namespace
{
// Runs an action inside the engine's MIDI delivery, on the calling thread.
struct MidiBridge : CInst, IHostMidiInput
{
    // Stands in as the engine's MIDI input: once m_pMidiVstInput points here, SendMidiToModules
    // ends in PostMidi, which ignores the message and runs the action.
    explicit MidiBridge(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {}
    void PostMidi(MidiMessage*) override { action(); }
    // Has to be set before a message is sent, since calling an empty std::function throws.
    std::function<void()> action;
};

// Records each trigger with the thread it arrived on.
struct ThreadSink : CInst
{
    explicit ThreadSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        // The trigger input at index 0 is what LimiterRig links the limiter's output to.
        AppendInput(kConnectorTypeTrigger, 0, 3);
    }
    void L2R_TriggerId(uint32_t, int) override { threads.push_back(std::this_thread::get_id()); }
    // One entry for each trigger, so the size doubles as the trigger count that LimiterRig::Passed
    // returns.
    std::vector<std::thread::id> threads;
};

// Notes the calling thread of each redraw request, then lets the base class handle the request as
// usual.
struct ThreadAbove : Above
{
    using Above::Above;
    void R2L_Invalidate(uint32_t stamp, int index) override
    {
        threads.push_back(std::this_thread::get_id());
        Above::R2L_Invalidate(stamp, index);
    }
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int index) override
    {
        threads.push_back(std::this_thread::get_id());
        Above::R2L_InvalidateRect(stamp, rect, index);
    }
    std::vector<std::thread::id> threads;
};

class Redraw : public ::testing::Test
{
  protected:
    // The fake loop has to be in place before a test makes its elements, so that their ticks come
    // from loop.Advance and not from real time.
    void SetUp() override { SetWindowsTimerLoop(&loop); }
    void TearDown() override
    {
        // The run mode and the tickers are shared by the whole process and would leak into the
        // next test. The tickers are shut down while their loop is still set, and the pointer is
        // cleared before the loop member dies.
        SetRunMode(kRunModeEditor);
        ShutdownCentralTickers();
        SetWindowsTimerLoop(nullptr);
    }
    // Runs the action inside a MIDI delivery of the engine.
    void DuringMidi(std::function<void()> action)
    {
        auto* bridge = Place(t.root, new MidiBridge(t.root));
        bridge->action = std::move(action);
        CSynthRooms::Midi(t.engine).m_pMidiVstInput = bridge;
        MidiMessage note(0x90, 0, 60, 100);
        t.engine.SendMidiToModules(&note);
        // Unhooked at once, because the action usually holds references to the caller's locals and
        // a later message would run it after they are gone.
        CSynthRooms::Midi(t.engine).m_pMidiVstInput = nullptr;
    }
    // Makes an element with a new view linked to its input 0. This also replaces above, so each
    // call starts with empty logs, and elements made earlier report to a view that is no longer
    // looked at.
    template <class T> T* Element(int typeId)
    {
        above = Place(t.root, new ThreadAbove(t.root));
        T* e = Make<T>(t, typeId);
        Wire(t.root, above, 0, e, 0);
        return e;
    }
    // Declared before the engine, so it is destroyed after it.
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    TestEngine t;
    ThreadAbove* above = nullptr;
};
} // namespace

TEST_F(Redraw, WholeViewRequestsAtOnceDeferredOrDropped)
{
    struct Case
    {
        const char* name;
        int hold;
        bool midi;
        bool immediate;
        int runMode;
        bool editorOpen;
        // Requests that reached the view right after the trigger.
        size_t atOnce;
        // The total after one tick, not the increase: 0 then 1 is a deferred request, 1 then 1 one
        // sent at once and not repeated, 0 then 0 a dropped one.
        size_t afterTick;
    };
    const Case cases[] = {
        {"plain", 0, false, false, kRunModeEditor, true, 1, 1},
        {"held", 1, false, false, kRunModeEditor, true, 0, 0},
        {"heldImmediate", 1, false, true, kRunModeEditor, true, 1, 1},
        {"midi", 0, true, false, kRunModeEditor, true, 0, 1},
        {"midiImmediate", 0, true, true, kRunModeEditor, true, 1, 1},
        {"midiPluginEditorClosed", 0, true, false, kRunModePlugin, false, 0, 0},
        {"midiPluginEditorOpen", 0, true, false, kRunModePlugin, true, 0, 1},
    };
    for (const Case& c : cases)
    {
        SetRunMode(c.runMode);
        auto* e = Element<CInstDrawInvalidate>(CInstDrawInvalidate::kTypeId);
        auto* flag =
            Place(t.root, new Value(t.root, c.immediate ? 1.0f : 0.0f, kConnectorTypeBoolean));
        Wire(t.root, flag, 0, e, 2);
        e->ReLinkStreamInputs(); // reads the immediate input, as after a load
        CSynthRooms::Editor(t.engine).m_holdRedrawCount = c.hold;
        CSynthRooms::Editor(t.engine).m_editorOpen = c.editorOpen;
        if (c.midi)
            DuringMidi([&] { e->L2R_TriggerId(e->NewStamp(), 1); });
        else
            e->L2R_TriggerId(e->NewStamp(), 1);
        EXPECT_EQ(above->log.size(), c.atOnce) << c.name;
        // One ticker period, enough for a deferred request to go out.
        loop.Advance(10);
        EXPECT_EQ(above->log.size(), c.afterTick) << c.name;
        // Holds for the dropped requests too: a pending mark left behind would mean a redraw still
        // to come.
        EXPECT_FALSE(e->IsRedrawPending()) << c.name;
        for (const std::string& what : above->log)
            EXPECT_EQ(what, "invalidate");
        // The cases share one engine, and the hold is set only after the wiring. Without this
        // reset the next element would be built under the hold of the case before.
        CSynthRooms::Editor(t.engine).m_holdRedrawCount = 0;
        SetRunMode(kRunModeEditor);
    }
}

TEST_F(Redraw, TheImmediateInputIsReadWhenItTriggersAndWhenItIsUnlinked)
{
    auto* e = Element<CInstDrawInvalidate>(CInstDrawInvalidate::kTypeId);
    auto* flag = Place(t.root, new Value(t.root, 1, kConnectorTypeBoolean));
    CLink* link = Wire(t.root, flag, 0, e, 2);
    // Under a hold only an immediate request gets through, so the size of the log tells which flag
    // value the element has stored.
    CSynthRooms::Editor(t.engine).m_holdRedrawCount = 1;
    e->L2R_TriggerId(e->NewStamp(), 1); // not read yet: false, so held
    EXPECT_TRUE(above->log.empty());
    // A trigger on input 2 makes the element read the flag, now 1. The request on input 1 that
    // follows then passes in spite of the hold.
    e->L2R_TriggerId(e->NewStamp(), 2);
    e->L2R_TriggerId(e->NewStamp(), 1);
    EXPECT_EQ(above->log.size(), 1u);
    // The link goes before InputUnlinked is called, so the element finds nothing to read and falls
    // back to false. The last request is held and the count stays at 1.
    link->m_pInput->RemoveLink(link);
    link->RemoveEverywhere();
    e->InputUnlinked(2);
    e->L2R_TriggerId(e->NewStamp(), 1);
    EXPECT_EQ(above->log.size(), 1u);
}

TEST_F(Redraw, AnAreaMovedDuringMidiIsRedrawnWhereItWasAndWhereItIs)
{
    auto* e = Element<CInstDrawInvalidateArea>(CInstDrawInvalidateArea::kTypeId);
    auto* area = Place(t.root, new AreaSource(t.root, Area{0, 0, 2, 2}));
    Wire(t.root, area, 0, e, 1);
    DuringMidi([&] { e->L2R_TriggerId(e->NewStamp(), 2); });
    EXPECT_TRUE(above->rects.empty());
    area->area = Area{4, 0, 2, 2};
    DuringMidi([&] { e->L2R_TriggerId(e->NewStamp(), 2); }); // pending: changes nothing
    loop.Advance(10);
    ASSERT_EQ(above->rects.size(), 1u);
    // The area at the first trigger spans x 0 to 2 and the moved one 4 to 6. Joined they span 0 to
    // 6 at height 2, in a single request.
    EXPECT_EQ(above->rects[0], Gdiplus::RectF(0, 0, 6, 2));
    // outside MIDI: the area at once; without one, the last rectangle again
    area->area = Area{1, 1, 1, 1};
    e->L2R_TriggerId(e->NewStamp(), 2);
    ASSERT_EQ(above->rects.size(), 2u);
    // Just the present area: nothing of the earlier joined rectangle is carried into this request.
    EXPECT_EQ(above->rects[1], Gdiplus::RectF(1, 1, 1, 1));
    area->none = true;
    e->L2R_TriggerId(e->NewStamp(), 2);
    ASSERT_EQ(above->rects.size(), 3u);
    EXPECT_EQ(above->rects[2], Gdiplus::RectF(1, 1, 1, 1));
}

namespace
{
// A limiter whose output goes to a counting sink, so that what came through can be compared with
// what was triggered.
struct LimiterRig
{
    explicit LimiterRig(TestEngine& t)
    {
        limiter = Make<CInstRedrawLimiter>(t, CInstRedrawLimiter::kTypeId);
        sink = Place(t.root, new ThreadSink(t.root));
        Wire(t.root, limiter, 0, sink, 0);
    }
    void Trigger() { limiter->L2R_TriggerId(limiter->NewStamp(), 0); }
    size_t Passed() const { return sink->threads.size(); }
    CInstRedrawLimiter* limiter;
    ThreadSink* sink;
};
} // namespace

TEST_F(Redraw, LimiterPassesTheFirstAtOnceAndMergesTheRestIntoTheTick)
{
    LimiterRig r(t);
    loop.Advance(10); // a quiet tick
    r.Trigger();
    EXPECT_EQ(r.Passed(), 1u);
    loop.Advance(3);
    r.Trigger();
    r.Trigger();
    EXPECT_EQ(r.Passed(), 1u);
    loop.Advance(7); // the next tick: one merged trigger
    // The two triggers at 13 ms come out as one at 20 ms, so the total is 2 and not 3.
    EXPECT_EQ(r.Passed(), 2u);
    // The clock goes from 20 to 35 ms. The tick at 30 finds nothing waiting, which lets the
    // trigger at 35 through without delay.
    loop.Advance(15);
    r.Trigger(); // after a quiet tick: at once again
    EXPECT_EQ(r.Passed(), 3u);
}

TEST_F(Redraw, LimiterDropsHoldsAndPassesByMode)
{
    {
        SetRunMode(kRunModePlugin); // editor closed: everything dropped
        CSynthRooms::Editor(t.engine).m_editorOpen = false;
        LimiterRig r(t);
        r.Trigger();
        r.Trigger();
        // Two tick periods, to show that the triggers were dropped and not kept for later.
        loop.Advance(20);
        EXPECT_EQ(r.Passed(), 0u);
        CSynthRooms::Editor(t.engine).m_editorOpen = true;
        // Passes at once, so the dropped triggers did not count as a first one that later triggers
        // have to wait behind.
        r.Trigger();
        EXPECT_EQ(r.Passed(), 1u);
        SetRunMode(kRunModeEditor);
    }
    {
        LimiterRig r(t); // a program change passes every trigger at once
        t.engine.GetEngineState()->m_programChange = true;
        for (int i = 0; i < 3; ++i)
            r.Trigger();
        // No tick runs in this block. Without the program change the second and third trigger
        // would have to wait for one.
        EXPECT_EQ(r.Passed(), 3u);
        t.engine.GetEngineState()->m_programChange = false;
    }
    {
        LimiterRig r(t); // held redraws: the first passes, the window stays shut
        CSynthRooms::Editor(t.engine).m_holdRedrawCount = 1;
        r.Trigger();
        r.Trigger();
        // Both came through with no tick between them: under a hold the first trigger does not
        // make the second wait.
        EXPECT_EQ(r.Passed(), 2u);
        CSynthRooms::Editor(t.engine).m_holdRedrawCount = 0;
    }
    {
        LimiterRig r(t); // during MIDI: always at the tick
        DuringMidi([&] { r.Trigger(); });
        // Even a new limiter's first trigger waits here, though outside MIDI it would pass at
        // once.
        EXPECT_EQ(r.Passed(), 0u);
        loop.Advance(10);
        EXPECT_EQ(r.Passed(), 1u);
    }
}

namespace
{
// A whole-view element, an area element and a limiter that a MIDI bridge triggers, with
// stamps of the MIDI thread's own (the engine's stamp counter belongs to the UI side here).
struct MidiTargets
{
    MidiTargets(TestEngine& t, Above* above) : limiter(t)
    {
        whole = Make<CInstDrawInvalidate>(t, CInstDrawInvalidate::kTypeId);
        area = Make<CInstDrawInvalidateArea>(t, CInstDrawInvalidateArea::kTypeId);
        auto* source = Place(t.root, new AreaSource(t.root, Area{0, 0, 2, 2}));
        Wire(t.root, above, 0, whole, 0);
        Wire(t.root, above, 0, area, 0);
        Wire(t.root, source, 0, area, 1);
        bridge = Place(t.root, new MidiBridge(t.root));
        // The action captures this object, so the object has to stay where it is for as long as
        // the bridge is hooked into the engine.
        bridge->action = [this]
        {
            whole->L2R_TriggerId(++stamp, 1);
            area->L2R_TriggerId(++stamp, 2);
            limiter.limiter->L2R_TriggerId(++stamp, 0);
        };
        engine = &t.engine;
        CSynthRooms::Midi(t.engine).m_pMidiVstInput = bridge;
    }
    // Unhooks the bridge, whose action points into this object. A thread that calls Deliver has to
    // be joined before this runs.
    ~MidiTargets() { CSynthRooms::Midi(*engine).m_pMidiVstInput = nullptr; }
    void Deliver()
    {
        MidiMessage note(0x90, 0, 60, 100);
        engine->SendMidiToModules(&note);
    }
    CSynth* engine;
    CInstDrawInvalidate* whole;
    CInstDrawInvalidateArea* area;
    LimiterRig limiter;
    MidiBridge* bridge;
    // A plain counter without a lock, so only one thread at a time may call Deliver.
    uint32_t stamp = 0x40000000u;
};
} // namespace

TEST_F(Redraw, MidiThreadTriggersReachTheViewOnlyOnTheUiLoop)
{
    above = Place(t.root, new ThreadAbove(t.root));
    MidiTargets m(t, above);
    std::thread midi([&] { m.Deliver(); });
    // Joined before the loop moves, so the checks for nothing sent are no race: a request made
    // straight from the MIDI thread would already be recorded.
    midi.join();
    EXPECT_TRUE(above->threads.empty());
    EXPECT_EQ(m.limiter.Passed(), 0u);
    loop.Advance(10); // the UI loop's tick
    // One request from the whole-view element and one from the area element. The limiter has its
    // own sink and is counted apart.
    ASSERT_EQ(above->threads.size(), 2u);
    ASSERT_EQ(m.limiter.Passed(), 1u);
    for (std::thread::id id : above->threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(m.limiter.sink->threads[0], std::this_thread::get_id());
}

TEST_F(Redraw, MidiDeliveredWhileTheUiLoopTicksStillRedrawsOnlyOnTheUiLoop)
{
    above = Place(t.root, new ThreadAbove(t.root));
    MidiTargets m(t, above);
    std::atomic<bool> done{false};
    std::thread midi(
        [&]
        {
            for (int i = 0; i < 200; ++i)
                m.Deliver();
            done = true;
        });
    // Ticks and deliveries overlap at points that differ from run to run, so the checks below ask
    // only that something arrived and on which thread, not how often.
    while (!done)
        loop.Advance(10);
    midi.join();
    // Sends what was triggered after the last tick in the loop above. The MIDI thread has ended,
    // so nothing new can come in.
    loop.Advance(10);
    EXPECT_FALSE(above->threads.empty());
    EXPECT_GT(m.limiter.Passed(), 0u);
    for (std::thread::id id : above->threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    for (std::thread::id id : m.limiter.sink->threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(Redraw, RedrawsSuspendedFollowsTheHold)
{
    auto* flag = Make<CInstRedrawsSuspended>(t, CInstRedrawsSuspended::kTypeId);
    EXPECT_FALSE(flag->R2L_GetBoolean(1, 0));
    t.engine.HoldRedraws();
    EXPECT_TRUE(flag->R2L_GetBoolean(2, 0));
    // Made with a null parent, so it belongs to no engine and answers false although the test's
    // engine is still holding redraws.
    CInstRedrawsSuspended lone(CInstRedrawsSuspended::kTypeId, nullptr, nullptr, 0, 0);
    EXPECT_FALSE(lone.R2L_GetBoolean(3, 0));
}
