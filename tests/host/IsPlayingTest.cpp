// The playing-state component: each change of the engine's playing state marks an update
// pending and sends the new state (2 playing, 0 stopped) as a value event through output 1;
// the next 10 ms tick triggers output 0, which answers the state; a release of all voices
// triggers output 2 unless it comes within 100 ms of the last stop the ticks saw. The ticks
// run through the central ticker on a fake-clock loop, whose time is also the tick count.
#include "components/host/CInstIsPlayingBool.h"
#include "engine/CEngineState.h"
#include "engine/CInstOutput.h"
#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hosttest;

namespace
{
kestrune::RunLoop* g_loop = nullptr;
uint32_t LoopTime()
{
    return g_loop->Now();
}

// Keeps the value events that reach its input.
class ValueSink : public CInst
{
  public:
    explicit ValueSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeValue, 0, 3);
    }
    void T_Event(CTimedEventBase* event, int16_t) override
    {
        if (auto* state = dynamic_cast<CTimedEventPlayingState*>(event))
            values.push_back(state->m_value);
    }
    std::vector<int32_t> values;
};

class IsPlaying : public testing::Test
{
  protected:
    IsPlaying()
    {
        g_loop = &m_loop;
        SetWindowsTimerLoop(&m_loop);
        CInstIsPlayingBool::SetTickClock(&LoopTime);
        t.engine.RebuildStreams(true);
        playing = Create<CInstIsPlayingBool>(t.root, CInstIsPlayingBool::kTypeId);
        for (int k : {0, 2})
        {
            sinks[k] = Place(t.root, new TestSink(t.root, k == 0 ? kBoolean : kTrigger));
            Wire(t.root, playing, k, sinks[k], 0);
        }
        values = Place(t.root, new ValueSink(t.root));
        Wire(t.root, playing, 1, values, 0);
    }
    ~IsPlaying() override
    {
        CInstIsPlayingBool::SetTickClock(nullptr);
        SetWindowsTimerLoop(nullptr);
        g_loop = nullptr;
    }
    // The value events are delivered by the next block.
    void RunBlock()
    {
        float silence[16] = {};
        float* outputs[] = {silence};
        t.engine.ProcessBlock(nullptr, outputs, 16, 0, true, true);
    }

    kestrune::RunLoop m_loop{kestrune::RunLoop::kFakeClock};
    TestEngine t;
    CInstIsPlayingBool* playing;
    TestSink* sinks[3] = {};
    ValueSink* values;
};

TEST_F(IsPlaying, AChangeIsPostedAtOnceAndTriggersOutput0OnTheNextTick)
{
    CEngineState& state = *t.engine.GetEngineState();
    struct Step
    {
        bool playing;
        std::vector<int32_t> values; // every value event so far
        int triggers;                // of output 0 after the tick
    };
    const Step steps[] = {
        {true, {2}, 1},
        {true, {2}, 1}, // no change: no event, nothing pending
        {false, {2, 0}, 2},
        {true, {2, 0, 2}, 3},
    };
    for (const Step& s : steps)
    {
        state.SetPlaying(s.playing);
        RunBlock();
        EXPECT_EQ(values->values, s.values);
        m_loop.Advance(10);
        EXPECT_FALSE(playing->IsUpdatePending());
        EXPECT_EQ(sinks[0]->triggers, s.triggers);
        EXPECT_EQ(sinks[0]->PullBoolean(), s.playing);
        m_loop.Advance(10); // nothing pending: no trigger
        EXPECT_EQ(sinks[0]->triggers, s.triggers);
    }
}

TEST_F(IsPlaying, TheUpdateWaitsPendingUntilATick)
{
    t.engine.GetEngineState()->SetPlaying(true);
    EXPECT_TRUE(playing->IsUpdatePending());
    EXPECT_EQ(sinks[0]->triggers, 0);
    m_loop.Advance(10);
    EXPECT_FALSE(playing->IsUpdatePending());
    EXPECT_EQ(sinks[0]->triggers, 1);
}

TEST_F(IsPlaying, AReleaseOfAllVoicesSoonAfterAStopDoesNotTriggerOutput2)
{
    CEngineState& state = *t.engine.GetEngineState();
    m_loop.Advance(1000);
    state.NotifyPlayingListeners(); // long after the start: no stop yet
    EXPECT_EQ(sinks[2]->triggers, 1);

    state.SetPlaying(true);
    m_loop.Advance(10);
    state.SetPlaying(false);
    m_loop.Advance(10); // the tick that sees the stop remembers its time
    const uint32_t stop = playing->GetLastStopTick();
    EXPECT_EQ(stop, m_loop.Now());
    struct Case
    {
        uint32_t after; // ms after the stop
        bool fires;
    };
    int expected = 1;
    for (const Case& c :
         {Case{0, false}, Case{50, false}, Case{100, false}, Case{101, true}, Case{500, true}})
    {
        m_loop.Advance(stop + c.after - m_loop.Now());
        state.NotifyPlayingListeners();
        expected += c.fires ? 1 : 0;
        EXPECT_EQ(sinks[2]->triggers, expected) << c.after << " ms after the stop";
    }
    // The engine's release of all voices is what calls it.
    t.engine.ClearSilencedFlag();
    EXPECT_TRUE(t.engine.ReleaseAllVoices());
    EXPECT_EQ(sinks[2]->triggers, expected + 1);
}

TEST_F(IsPlaying, TheComponentLeavesTheListsWhenDetachedAndComesBackOnce)
{
    const auto& listeners = t.engine.GetEngineState()->m_playingListeners;
    const auto& tickers = IWindowsTicker<10>::CentralTicker::Get().GetTickers();
    ASSERT_EQ(listeners.size(), 1u);
    ASSERT_EQ(tickers.size(), 1u);
    playing->Detach();
    EXPECT_TRUE(listeners.empty());
    EXPECT_TRUE(tickers.empty());
    t.engine.GetEngineState()->SetPlaying(true); // not told
    EXPECT_FALSE(playing->IsUpdatePending());
    playing->Reattach();
    EXPECT_EQ(listeners.size(), 1u);
    EXPECT_EQ(tickers.size(), 1u);
    t.root->m_pContents->RemoveComponent(playing);
    delete playing;
    EXPECT_TRUE(listeners.empty());
    EXPECT_TRUE(tickers.empty());
}

TEST(IsPlayingWithoutAnEngine, AnswersStoppedAndTicksDoNothing)
{
    CInstIsPlayingBool playing(CInstIsPlayingBool::kTypeId, nullptr, nullptr, 0, 0);
    EXPECT_FALSE(playing.R2L_GetBoolean(1, 0));
    playing.OnPlayingChanged(true);
    playing.OnTick();
    playing.UpdatePlayingState();
    EXPECT_TRUE(playing.IsUpdatePending()); // nobody to tell: it stays pending
}
} // namespace
