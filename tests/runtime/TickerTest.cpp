// Window timers and the central tickers on a fake-clock loop: one shared timer per period that
// runs exactly while tickers are registered, duplicates, removal during a tick, the loading
// flag, stray timer ids, the about-to-close and re-parenting paths, and the locks of a tick
// (engine lock, then only the first ticker's engine's redraw mutex).
#include "engine/CInstTicker.h"
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/EngineLoading.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/LockProbes.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <vector>

using kestrune::RunLoop;
using modeltest::EngineLockHeldElsewhere;
using modeltest::HeldElsewhere;

namespace
{
// Each test gets its own fake-clock loop, so time moves only inside Advance and tick counts are
// exact. The central tickers are reached through a static Get() and outlive a test, which is why
// TearDown has to empty them for the next one.
class TickerTest : public ::testing::Test
{
  protected:
    void SetUp() override { SetWindowsTimerLoop(&loop); }
    void TearDown() override
    {
        // Shut down while the loop is still set, so that timers left running can be killed on the
        // loop that holds them.
        ShutdownCentralTickers();
        SetWindowsTimerLoop(nullptr);
    }
    // A member, so it is built before SetUp and destroyed after TearDown: the pointer handed to
    // SetWindowsTimerLoop stays valid for the whole test.
    RunLoop loop{RunLoop::kFakeClock};
};

// Counts its ticks and runs an optional action on each.
template <int N> class CountingTicker : public CInstTickerBase<N>
{
  public:
    // With no engine given, registration falls back on the engine of the parent module; most tests
    // here rely on that and pass only e.root.
    explicit CountingTicker(CInstCustom* parent, CSynth* engine = nullptr)
        : CInstTickerBase<N>(0, engine, parent, 0, 0)
    {
    }
    void OnTick() override
    {
        // Counted before the action runs, so an action that reads ticks sees the current tick
        // included.
        ++ticks;
        if (action)
            action();
    }
    int ticks = 0;
    std::function<void()> action;
};

} // namespace

TEST_F(TickerTest, TickerComponentsTriggerTheirOutputOncePerPeriod)
{
    modeltest::TestEngine e;
    auto* t10 = modeltest::Place(e.root, new CInstTicker10(460, &e.engine, e.root, 0, 0));
    auto* t40 = modeltest::Place(e.root, new CInstTicker40(181, &e.engine, e.root, 0, 0));
    auto* s10 = modeltest::Place(e.root, new modeltest::TestSink(e.root, modeltest::kTrigger));
    auto* s40 = modeltest::Place(e.root, new modeltest::TestSink(e.root, modeltest::kTrigger));
    modeltest::Wire(e.root, t10, 0, s10, 0);
    modeltest::Wire(e.root, t40, 0, s40, 0);
    // 120 ms holds 120 / 10 = 12 deadlines of the short period and 120 / 40 = 3 of the long one,
    // the last of each falling exactly on 120.
    loop.Advance(120);
    EXPECT_EQ(s10->triggers, 12);
    EXPECT_EQ(s40->triggers, 3);
    // Every tick carries a fresh stamp of the engine.
    ASSERT_EQ(s10->stamps.size(), 12u);
    EXPECT_LT(s10->stamps.front(), s10->stamps.back());
    EXPECT_EQ(t10->GetName(), "Ticker10");
}

TEST_F(TickerTest, TheSharedTimerRunsExactlyWhileTickersOfItsPeriodAreRegistered)
{
    modeltest::TestEngine e;
    auto& central25 = IWindowsTicker<25>::CentralTicker::Get();
    auto& central10 = IWindowsTicker<10>::CentralTicker::Get();
    EXPECT_FALSE(central25.IsTimerRunning());
    auto* a = new CountingTicker<25>(e.root);
    auto* b = new CountingTicker<25>(e.root);
    auto* c = new CountingTicker<10>(e.root);
    // Read only after the tickers exist: the timer is started by the first registration, so there
    // is no running id before it.
    const uint32_t id25 = central25.GetTimerId();
    ASSERT_TRUE(loop.HasTimer(id25));
    EXPECT_EQ(central25.GetTickers().size(), 2u);
    loop.Advance(50);
    EXPECT_EQ(a->ticks, 2);
    EXPECT_EQ(b->ticks, 2);
    delete a;
    EXPECT_TRUE(loop.HasTimer(id25));
    delete b; // the last 25 ms ticker: its timer goes, the 10 ms timer goes on
    EXPECT_FALSE(loop.HasTimer(id25));
    EXPECT_FALSE(central25.IsTimerRunning());
    EXPECT_TRUE(loop.HasTimer(central10.GetTimerId()));
    loop.Advance(50);
    // Five ticks from the first 50 ms and five from the second: removing the 25 ms tickers did not
    // disturb this period.
    EXPECT_EQ(c->ticks, 10);
    delete c;
    EXPECT_FALSE(central10.IsTimerRunning());
}

TEST_F(TickerTest, ATickerRegisteredTwiceTicksTwiceAndOneRemovalTakesBoth)
{
    modeltest::TestEngine e;
    auto* t = new CountingTicker<40>(e.root);
    auto& central = IWindowsTicker<40>::CentralTicker::Get();
    // The constructor has already registered it once. The list keeps duplicates, so one deadline
    // calls OnTick once per entry.
    t->RegisterWithSynth(); // as re-parenting does
    EXPECT_EQ(central.GetTickers().size(), 2u);
    loop.Advance(40);
    EXPECT_EQ(t->ticks, 2);
    t->UnregisterFromSynth();
    EXPECT_TRUE(central.GetTickers().empty());
    EXPECT_FALSE(central.IsTimerRunning());
    // Two more deadlines of 40 ms would fall in here if an entry or the timer had survived.
    loop.Advance(80);
    EXPECT_EQ(t->ticks, 2);
    delete t;
}

TEST_F(TickerTest, ATickerInAModuleWithoutEngineTicksOnlyOnceRegisteredWithOne)
{
    CSynth engine;
    CInstCustom module(nullptr, nullptr, 0, 0);
    CountingTicker<10> t(&module);
    loop.Advance(30);
    EXPECT_EQ(t.ticks, 0);
    EXPECT_FALSE(IWindowsTicker<10>::CentralTicker::Get().IsTimerRunning());
    module.m_pSynth = &engine;
    // Registration looks up the module's engine anew, so the engine set after construction is
    // found now. The clock stands at 30, so the deadlines are 40, 50 and 60: three ticks.
    t.RegisterWithSynth();
    EXPECT_EQ(t.m_pTickerSynth, &engine);
    loop.Advance(30);
    EXPECT_EQ(t.ticks, 3);
    // Unregister while the engine is still set, then clear the borrowed pointer before the locals
    // are destroyed in reverse order: ticker, module, engine.
    t.UnregisterFromSynth();
    module.m_pSynth = nullptr;
}

TEST_F(TickerTest, DetachEngineCloseAndReattachRegisterAsTheComponentsLifeSays)
{
    modeltest::TestEngine e;
    CountingTicker<10> t(e.root, &e.engine);
    auto& central = IWindowsTicker<10>::CentralTicker::Get();
    t.Detach();
    EXPECT_TRUE(central.GetTickers().empty());
    EXPECT_TRUE(CSynthRooms::Listeners(e.engine).m_aboutToCloseListeners.empty());
    t.Reattach();
    EXPECT_EQ(central.GetTickers().size(), 1u);
    EXPECT_EQ(CSynthRooms::Listeners(e.engine).m_aboutToCloseListeners.size(), 1u);
    // Closing takes the ticker off the central list although the ticker object itself lives on
    // until the end of the test.
    e.engine.NotifyAboutToClose();
    EXPECT_TRUE(central.GetTickers().empty());
    loop.Advance(30);
    EXPECT_EQ(t.ticks, 0);
}

TEST_F(TickerTest, ATickerRemovedByAnEarlierTickerOfTheSameTickIsNotCalled)
{
    modeltest::TestEngine e;
    auto* first = new CountingTicker<10>(e.root);
    auto* second = new CountingTicker<10>(e.root);
    auto* third = new CountingTicker<10>(e.root);
    // The deleted ticker sits between the other two, so the list shrinks while the tick walks it;
    // third must be neither skipped nor called twice. On the second tick the pointer is null and
    // the delete does nothing.
    first->action = [&]
    {
        delete second;
        second = nullptr;
    };
    loop.Advance(20);
    EXPECT_EQ(first->ticks, 2);
    EXPECT_EQ(third->ticks, 2);
    delete first;
    delete third;
}

TEST_F(TickerTest, TicksAreDroppedWhileAnEngineLoads)
{
    modeltest::TestEngine e;
    CountingTicker<10> t(e.root);
    {
        ModuleLoadScope loading(&e.engine);
        EXPECT_TRUE(AnyEngineLoading());
        loop.Advance(50);
        EXPECT_EQ(t.ticks, 0);
    }
    EXPECT_FALSE(AnyEngineLoading());
    loop.Advance(20);
    EXPECT_EQ(t.ticks, 2); // the dropped ticks are not made up
}

TEST_F(TickerTest, TicksAreDroppedWhileAnyEngineLoads)
{
    modeltest::TestEngine e;
    modeltest::TestEngine other;
    CountingTicker<10> t(e.root);
    {
        // The ticker belongs to e, yet the load of an unrelated engine holds its ticks back: the
        // check covers the whole process.
        ModuleLoadScope loading(&other.engine);
        loop.Advance(30);
        EXPECT_EQ(t.ticks, 0);
        {
            // Begins and ends at once inside the outer load. Its end may take back only its own
            // share of the loading state, not clear it for both.
            ModuleLoadScope alsoLoading(&e.engine);
        }
        EXPECT_TRUE(AnyEngineLoading()); // the other engine still loads
        loop.Advance(20);
        EXPECT_EQ(t.ticks, 0);
    }
    loop.Advance(20);
    EXPECT_EQ(t.ticks, 2);
}

TEST_F(TickerTest, ALoadThatThrowsLetsTheTicksThroughAgain)
{
    modeltest::TestEngine e;
    CountingTicker<10> t(e.root);
    try
    {
        // Unwinding destroys the scope before the handler is entered, which resets both the
        // engine's own flag and the process-wide state.
        ModuleLoadScope loading(&e.engine);
        throw std::runtime_error("load failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_FALSE(e.engine.IsLoadingPlugin());
    EXPECT_FALSE(AnyEngineLoading());
    loop.Advance(20);
    EXPECT_EQ(t.ticks, 2);
}

TEST_F(TickerTest, ATimerThatNoEntryHoldsIsKilledOnItsFirstTick)
{
    // Set directly on the loop, so no WindowsTimerEntry carries this id. The first tick finds no
    // owner and kills the timer.
    const uint32_t stray = loop.SetTimer(
        0, 10, [](uint32_t id, uint32_t time) { WindowsTimerProc(nullptr, WM_TIMER, id, time); });
    struct Target : IWindowsTimer
    {
        void OnWindowsTimer(WindowsTimerEntry* e) override { seen.push_back(e); }
        std::vector<WindowsTimerEntry*> seen;
    } target;
    // The entry is the caller's storage and is handed back on each tick, so it must be stopped
    // before it goes out of scope.
    WindowsTimerEntry entry;
    StartWindowsTimer(&entry, 10, &target);
    EXPECT_EQ(entry.periodMs, 10);
    loop.Advance(20);
    EXPECT_FALSE(loop.HasTimer(stray));
    EXPECT_EQ(target.seen, (std::vector<WindowsTimerEntry*>{&entry, &entry}));
    StopWindowsTimer(&entry);
    EXPECT_FALSE(loop.HasTimer(entry.timerId));
}

TEST_F(TickerTest, ATickHoldsTheEngineLockAndOnlyTheFirstTickersEngineRedrawMutex)
{
    modeltest::TestEngine a;
    modeltest::TestEngine b;
    // Construction order matters: ta registers first, so its engine's redraw mutex is the one the
    // tick takes.
    CountingTicker<25> ta(a.root);
    CountingTicker<25> tb(b.root);
    std::vector<bool> held; // engine lock, redraw mutex of a, redraw mutex of b
    ta.action = [&]
    {
        held = {EngineLockHeldElsewhere(),
                HeldElsewhere(CSynthRooms::Editor(a.engine).m_redrawMutex),
                HeldElsewhere(CSynthRooms::Editor(b.engine).m_redrawMutex)};
        // A handler that takes the engine lock again and the redraw mutex under it keeps the
        // process's one order.
        EngineLock again;
        // The tick already holds this mutex on the same thread, so this works only because the
        // mutex is recursive.
        std::lock_guard redraw(CSynthRooms::Editor(a.engine).m_redrawMutex);
    };
    loop.Advance(25);
    EXPECT_EQ(tb.ticks, 1);
    EXPECT_EQ(held, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(EngineLockHeldElsewhere());
    EXPECT_FALSE(HeldElsewhere(CSynthRooms::Editor(a.engine).m_redrawMutex));
}

TEST(TickerRealTime, TicksRunOnTheUiLoopUnderTheUiLock)
{
    RunLoop loop(RunLoop::kRealTime);
    SetWindowsTimerLoop(&loop);
    modeltest::TestEngine e;
    std::promise<void> done;
    CountingTicker<10>* t = nullptr;
    {
        // Ticks need this lock too, so none can run before t and its action are both set.
        kestrune::UiLock ui; // registration belongs to the UI thread: take its lock
        t = new CountingTicker<10>(e.root);
        t->action = [&]
        {
            // Exactly 3, not at least 3: ticks go on afterwards, and a second set_value would
            // throw.
            if (t->ticks == 3)
                done.set_value();
        };
    }
    // Waits without the UI lock; holding it here would keep the loop from delivering the ticks
    // awaited.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    {
        // Under the lock no tick can be in progress on the loop thread while the ticker is
        // deleted.
        kestrune::UiLock ui;
        delete t;
        ShutdownCentralTickers();
    }
    loop.Stop();
    SetWindowsTimerLoop(nullptr);
}
