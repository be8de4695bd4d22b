// The engine and host event components and the custom timer: a close held by input 0 until
// a timer releases it (and at most 30 s of an injected clock), after-load and after-duplicate,
// the offline flag flipping, the pre-compile trigger, the quit notification only in run mode
// 1, and the timer's starts, stops, periods and close handshake on a fake-clock loop.
#include "components/host/CInstCustomTimer.h"
#include "components/host/CInstEngineEvents.h"
#include "engine/WindowsTimer.h"
#include "platform/app/QuitNotification.h"
#include "platform/msgbox/Log.h"
#include "platform/runloop/RunLoop.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

using namespace hosttest;

namespace
{
class EngineEventsTest : public ::testing::Test
{
  protected:
    void SetUp() override { SetWindowsTimerLoop(&loop); }
    void TearDown() override
    {
        CSynth::SetAboutToCloseMessagePump(nullptr);
        CInstAboutToClose::SetClock(nullptr);
        SetWindowsTimerLoop(nullptr);
        SetRunMode(kRunModePlugin);
    }
    // A source of `type` on input `in` of c.
    TestSource* Feed(CInst* c, int in, int type)
    {
        auto* s = Place(t.root, new TestSource(t.root, type));
        Wire(t.root, s, 0, c, in);
        return s;
    }
    TestSink* Watch(CInst* c, int out, int type = kTrigger)
    {
        auto* s = Place(t.root, new TestSink(t.root, type));
        Wire(t.root, c, out, s, 0);
        return s;
    }
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    TestEngine t;
};

uint64_t g_now = 0;
uint64_t FakeNow()
{
    return g_now;
}

int g_quits = 0;
void RecordQuit(uintptr_t wParam, const int32_t* lParam)
{
    if (wParam == 1 && lParam && *lParam == 999)
        ++g_quits;
}
} // namespace

// The close starts the timer (the timer, made first, has already stopped for the close),
// and the timer's tick releases the close.
TEST_F(EngineEventsTest, ACloseHeldByInputZeroEndsWhenATimerReleasesIt)
{
    auto* timer = Create<CInstCustomTimer>(t.root, 327);
    auto* close = Create<CInstAboutToClose>(t.root, 1068);
    Feed(close, 0, kBoolean)->b = true;
    Feed(timer, 0, kInt)->i = 50;
    TestSink* fired = Watch(close, 0);
    TestSink* ticks = Watch(timer, 0);
    Wire(t.root, close, 0, timer, 1);
    Wire(t.root, timer, 0, close, 1);
    g_now = 0;
    CInstAboutToClose::SetClock(FakeNow); // a failure ends after 30 s of this clock
    kestrune::LogCapture log;
    CSynth::SetAboutToCloseMessagePump(
        [&]
        {
            ++g_now;
            loop.Advance(1);
            return true;
        });
    t.engine.NotifyAboutToClose();
    EXPECT_EQ(fired->triggers, 1);
    EXPECT_EQ(ticks->triggers, 1);
    EXPECT_GE(g_now, 50u);
    EXPECT_LT(g_now, 100u);
    EXPECT_TRUE(log.Texts().empty());
}

TEST_F(EngineEventsTest, AnUnreleasedHoldEndsAfterThirtySecondsWithAWarning)
{
    auto* close = Create<CInstAboutToClose>(t.root, 1068);
    Feed(close, 0, kBoolean)->b = true;
    g_now = 1000;
    CInstAboutToClose::SetClock(FakeNow);
    CSynth::SetAboutToCloseMessagePump(
        []
        {
            g_now += 100;
            return true;
        });
    kestrune::LogCapture log;
    close->L2R_TriggerId(t.engine.NewStamp(), 0); // a trigger on input 0 changes nothing
    t.engine.NotifyAboutToClose();
    EXPECT_GE(g_now, 31000u);
    EXPECT_LT(g_now, 32100u);
    ASSERT_EQ(log.Texts().size(), 1u);
}

TEST_F(EngineEventsTest, AnUnlinkedHoldDoesNotHoldTheClose)
{
    auto* close = Create<CInstAboutToClose>(t.root, 1068);
    TestSink* fired = Watch(close, 0);
    CSynth::SetAboutToCloseMessagePump(
        []
        {
            ADD_FAILURE() << "the close was held";
            return false;
        });
    t.engine.NotifyAboutToClose();
    EXPECT_EQ(fired->triggers, 1);
}

TEST_F(EngineEventsTest, AfterLoadFiresOncePerLoadAndAfterDuplicateOnlyInAClone)
{
    SetRunMode(kRunModeEditor);
    auto* module =
        Place(t.root, static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 0, 0)));
    auto* loaded = Create<CInstAfterLoad>(t.root, 258);
    auto* dup = Create<CInstAfterDuplicate>(module, 551);
    TestSink* loads = Watch(loaded, 0);
    {
        ModuleLoadScope loading(&t.engine);
        module->ReLinkStreamInputs(); // a module passes nothing on while loading
    }
    t.engine.NotifyAfterLoad();
    EXPECT_EQ(loads->triggers, 1);
    auto* copy = static_cast<CInstCustom*>(module->Clone(t.root));
    auto* copied = dynamic_cast<CInstAfterDuplicate*>(copy->m_pContents->m_components.at(0));
    ASSERT_NE(copied, nullptr);
    TestSink* dups = Place(copy, new TestSink(copy));
    Wire(copy, copied, 0, dups, 0);
    copy->ReLinkStreamInputs();
    EXPECT_EQ(dups->triggers, 1);
    EXPECT_NE(copied, dup);
    loaded->Detach(); // a detached after-load hears no load
    t.engine.NotifyAfterLoad();
    EXPECT_EQ(loads->triggers, 1);
    loaded->Reattach(); // the restored link itself may trigger the sink: count from here
    const int before = loads->triggers;
    t.engine.NotifyAfterLoad();
    EXPECT_EQ(loads->triggers, before + 1);
}

TEST_F(EngineEventsTest, OfflineFiresOnAFlipOnly)
{
    SetHostOffline(false);
    NotifyHostValueListeners();
    auto* offline = Create<CInstOfflineMode>(t.root, 473);
    TestSink* flips = Watch(offline, 0, kBoolean);
    EXPECT_FALSE(flips->PullBoolean());
    for (bool level : {false, true, true, false, false})
    {
        SetHostOffline(level);
        NotifyHostValueListeners();
    }
    EXPECT_EQ(flips->triggers, 2);
    SetHostOffline(true);
    NotifyHostValueListeners();
    EXPECT_TRUE(flips->PullBoolean());
    offline->UnregisterFromSynth();
    SetHostOffline(false);
    NotifyHostValueListeners();
    EXPECT_EQ(flips->triggers, 3);
}

TEST_F(EngineEventsTest, QuitNotifiesTheApplicationHostOnlyInRunModeOne)
{
    kestrune::SetQuitReceiver(RecordQuit);
    auto* quit = Create<CInstQuitExe>(t.root, 558);
    g_quits = 0;
    quit->L2R_TriggerId(t.engine.NewStamp(), 0); // the plugin's run mode: nothing
    EXPECT_EQ(g_quits, 0);
    SetRunMode(kRunModeApplication);
    quit->L2R_TriggerId(t.engine.NewStamp(), 0);
    EXPECT_EQ(g_quits, 1);
    CInstQuitExe lone(558, nullptr, nullptr, 0, 0); // without an engine nothing happens
    lone.L2R_TriggerId(1, 0);
    EXPECT_EQ(g_quits, 1);
    kestrune::SetQuitReceiver(nullptr);
    CInstClearAudio clear(501, nullptr, nullptr, 0, 0);
    clear.L2R_TriggerId(1, 0); // without an engine: nothing
}

TEST_F(EngineEventsTest, TheTimerFollowsStartsStopsAndPeriods)
{
    auto* timer = Create<CInstCustomTimer>(t.root, 327);
    TestSource* period = Feed(timer, 0, kInt);
    TestSink* ticks = Watch(timer, 0);
    auto trigger = [&](int in) { timer->L2R_TriggerId(t.engine.NewStamp(), in); };

    period->i = 0;
    trigger(1); // running, but a period of 0 runs no timer
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_FALSE(timer->HasTimer());
    loop.Advance(100);
    EXPECT_EQ(ticks->triggers, 0);
    period->i = 10;
    trigger(0); // a valid period starts it
    loop.Advance(35);
    EXPECT_EQ(ticks->triggers, 3);
    trigger(1);
    trigger(1); // two starts: one timer, restarted
    loop.Advance(10);
    EXPECT_EQ(ticks->triggers, 4);
    trigger(2);
    period->i = 5;
    trigger(0); // a stop, then a period change: still stopped
    loop.Advance(50);
    EXPECT_EQ(ticks->triggers, 4);
    trigger(1);
    timer->Detach();   // deleting stops it; undoing does not start it
    timer->Reattach(); // (the restored link itself may trigger the sink: count from here)
    EXPECT_FALSE(timer->HasTimer());
    const int before = ticks->triggers;
    loop.Advance(50);
    EXPECT_EQ(ticks->triggers, before);
    trigger(1);
    t.engine.NotifyAboutToClose();
    EXPECT_FALSE(timer->HasTimer());
    loop.Advance(50);
    EXPECT_EQ(ticks->triggers, before);
}
