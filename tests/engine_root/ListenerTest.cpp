// The engine's listener side: the about-to-close handshake (a listener that finishes on its
// third window-timer tick, pumped on the closing thread while it holds the UI lock as a host
// dispatcher call does; the ten-message bound of a pass) and the lists the audio thread walks
// changing only under the engine lock (run under TSan).
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/EngineListeners.h"
#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace modeltest;

namespace
{
// Starts a 10 ms window timer when told of the close and delays it until the third tick.
class TimerDelayedClose : public IAboutToCloseListener, public IWindowsTimer
{
  public:
    explicit TimerDelayedClose(CSynth* engine) : IAboutToCloseListener(engine) {}
    void OnAboutToClose() override
    {
        ++told;
        StartWindowsTimer(&m_entry, 10, this);
    }
    bool IsDelayingClose() override { return ticks < 3; }
    void OnWindowsTimer(WindowsTimerEntry* entry) override
    {
        tickThreads.push_back(std::this_thread::get_id());
        if (++ticks == 3)
            StopWindowsTimer(entry);
    }
    uint32_t TimerId() const { return m_entry.timerId; }
    int told = 0;
    int ticks = 0;
    std::vector<std::thread::id> tickThreads;

  private:
    WindowsTimerEntry m_entry;
};

// Delays the close for its first `delays` questions.
struct CountingClose : IAboutToCloseListener
{
    CountingClose(CSynth* engine, int delays) : IAboutToCloseListener(engine), delays(delays) {}
    bool IsDelayingClose() override { return ++asks <= delays; }
    int delays;
    int asks = 0;
};
} // namespace

TEST(AboutToClose, ReturnsAfterTheDelayingListenersThirdTimerTick)
{
    SetWindowsTimerLoop(nullptr); // the process-wide UI loop
    CSynth engine;
    TimerDelayedClose listener(&engine);
    listener.Register();
    {
        // effClose arrives holding the UI lock, so the loop thread cannot deliver meanwhile:
        // the ticks that end the delay run inside the handshake, on this thread.
        kestrune::UiLock ui;
        engine.NotifyAboutToClose();
        EXPECT_EQ(listener.told, 1);
        EXPECT_EQ(listener.ticks, 3);
        EXPECT_EQ(listener.tickThreads,
                  std::vector<std::thread::id>(3, std::this_thread::get_id()));
        EXPECT_FALSE(kestrune::UiLoop().HasTimer(listener.TimerId()));
    }
    listener.Unregister();
    kestrune::ShutdownUiLoop();
    EXPECT_EQ(listener.ticks, 3);
}

TEST(AboutToClose, PumpsAtMostTenMessagesBeforeAskingAgain)
{
    struct Case
    {
        int delays;  // questions answered with "delaying"
        int pending; // messages the pump finds; -1: always one more
        int pumpCalls;
        int asks;
    };
    const Case cases[] = {
        {0, -1, 0, 1},  // nobody delays: no pumping
        {1, -1, 10, 2}, // one pass of ten
        {3, -1, 30, 4}, // three passes
        {3, 0, 3, 4},   // nothing pending: ask again at once
        {2, 15, 16, 3}, // ten, then five and the empty answer
    };
    for (const Case& c : cases)
    {
        CSynth engine;
        CountingClose first(&engine, c.delays);
        CountingClose second(&engine, 0);
        first.Register();
        second.Register();
        int pending = c.pending;
        int calls = 0;
        CSynth::SetAboutToCloseMessagePump(
            [&]
            {
                ++calls;
                if (pending == 0)
                    return false;
                if (pending > 0)
                    --pending;
                return true;
            });
        engine.NotifyAboutToClose();
        CSynth::SetAboutToCloseMessagePump(nullptr);
        EXPECT_EQ(calls, c.pumpCalls) << c.delays << "/" << c.pending;
        EXPECT_EQ(first.asks, c.asks) << c.delays << "/" << c.pending;
        // The asking stops at the first delaying listener.
        EXPECT_EQ(second.asks, 1) << c.delays << "/" << c.pending;
    }
}

TEST(AboutToClose, WithoutListenersReturnsAtOnce)
{
    CSynth engine;
    int calls = 0;
    CSynth::SetAboutToCloseMessagePump([&] { return ++calls, false; });
    engine.NotifyAboutToClose();
    CSynth::SetAboutToCloseMessagePump(nullptr);
    EXPECT_EQ(calls, 0);
}

// ---- lists the audio thread walks ----

namespace
{
struct NullBufferedInput : IBufferedInput
{
    NullBufferedInput() : IBufferedInput(nullptr) {}
    void OnBlockStart(int) override {}
};
struct NullEndPoint : IStreamEndPoint
{
    NullEndPoint() : IStreamEndPoint(nullptr) {}
    void Compile(uint32_t, uint8_t*, int, StreamCodeBuffer*, int*) override {}
    void AllocateOffsets(uint32_t, int*) override {}
    void InitData(uint32_t, CSoundProcess*, int) override {}
    void OnBlockEnd(int) override {}
    void BeforeBlockEvents(int) override {}
    void AfterBlockEvents(int) override {}
};
} // namespace

TEST(EngineLists, AudioWalkedListsChangeOnlyUnderTheEngineLock)
{
    CSynth engine;
    std::vector<NullBufferedInput> inputs(8);
    std::vector<NullEndPoint> endPoints(8);
    std::vector<std::unique_ptr<TestSink>> bridges;
    for (int i = 0; i < 8; ++i)
        bridges.push_back(std::make_unique<TestSink>(nullptr));
    std::atomic<bool> done{false};
    // The UI thread builds and edits the schematic ...
    std::thread ui(
        [&]
        {
            for (int round = 0; round < 301; ++round) // ends on an adding round
                for (size_t i = 0; i < 8; ++i)
                {
                    engine.AddBufferedInput(&inputs[i]);
                    engine.AddStreamEndPoint(&endPoints[i]);
                    engine.AddVstInput(bridges[i].get());
                    engine.AddVstOutput(bridges[i].get());
                    if (round % 2)
                    {
                        engine.RemoveBufferedInput(&inputs[i]);
                        engine.RemoveStreamEndPoint(&endPoints[i]);
                        engine.RemoveVstInput(bridges[i].get());
                        engine.RemoveVstOutput(bridges[i].get());
                    }
                }
            done = true;
        });
    // ... while the audio thread walks the lists under the engine lock.
    size_t seen = 0; // keeps the walks from being optimised away
    while (!done)
    {
        EngineLock lock;
        for (IBufferedInput* in : CSynthRooms::Listeners(engine).m_bufferedInputs)
            seen += in != nullptr;
        for (IStreamEndPoint* end : CSynthRooms::Listeners(engine).m_streamEndPoints)
            seen += end != nullptr;
        seen += CSynthRooms::Listeners(engine).m_vstInputs.size() +
                CSynthRooms::Listeners(engine).m_vstOutputs.size();
    }
    ui.join();
    ::testing::Test::RecordProperty("entriesSeen", static_cast<int>(seen));
    EXPECT_EQ(CSynthRooms::Listeners(engine).m_bufferedInputs.size(), 8u);
    EXPECT_EQ(CSynthRooms::Listeners(engine).m_streamEndPoints.size(), 8u);
    EXPECT_EQ(CSynthRooms::Listeners(engine).m_vstOutputs.size(), 8u);
}

TEST(EngineLists, FireFirstOutputTriggersOutputZeroWithANewStamp)
{
    TestEngine t;
    auto* source = Place(t.root, new TestSource(t.root, kTrigger, 2));
    auto* first = Place(t.root, new TestSink(t.root, kTrigger));
    auto* second = Place(t.root, new TestSink(t.root, kTrigger));
    Wire(t.root, source, 0, first, 0);
    Wire(t.root, source, 1, second, 0);
    const uint32_t before = CSynthRooms::Core(t.engine).m_stampCounter;
    FireFirstOutput(source);
    EXPECT_EQ(first->stamps, std::vector<uint32_t>{before + 1});
    EXPECT_EQ(second->triggers, 0);
    FireFirstOutput(first); // no outputs: nothing
    EXPECT_EQ(CSynthRooms::Core(t.engine).m_stampCounter, before + 1);
}
