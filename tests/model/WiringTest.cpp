// Link lists and their order bytes (with the 255-link limit), detaching and re-attaching,
// mouse capture, the poly end-point filter, MIDI and timed events into components, listener
// lists and the engine state.
#include "engine/CSynthRooms.h"
#include "tests/support/ModelTestComponents.h"

#include "engine/CEngineState.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CTimedEventBase.h"
#include "engine/EngineListeners.h"
#include "platform/msgbox/MessageSink.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace
{
std::vector<int> Orders(CInstInput* input)
{
    std::vector<int> orders;
    for (int i = 0; i < input->GetLinkCount(); ++i)
        orders.push_back(input->GetLink(i)->m_inputOrder);
    return orders;
}
} // namespace

TEST(LinkList, OrderBytesFollowRemovalAndMoves)
{
    TestEngine t;
    auto* sink = Place(t.root, new TestSink(t.root));
    CLink* links[3];
    for (auto*& l : links)
        l = Wire(t.root, Place(t.root, new TestSource(t.root, kFloat)), 0, sink, 0);
    CInstInput* in = sink->m_inputs[0];
    EXPECT_EQ(Orders(in), (std::vector<int>{0, 1, 2}));

    EXPECT_TRUE(in->MoveLink(-1, 0)); // the last link to the front
    EXPECT_EQ(in->GetLink(0), links[2]);
    EXPECT_EQ(Orders(in), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(in->MoveLink(3, 0));
    EXPECT_TRUE(in->MoveLink(0, -1));
    EXPECT_EQ(in->GetLink(2), links[2]);

    links[1]->Disconnect(false);
    EXPECT_EQ(Orders(in), (std::vector<int>{0, 1}));
    EXPECT_EQ(links[2]->m_inputOrder, 1);
    EXPECT_TRUE(links[1]->m_flags & CLink::kFlagOutputDropped);
    EXPECT_FALSE(t.root->m_pContents->HoldsLink(links[1]));
    links[1]->Reconnect(); // back at its remembered place
    EXPECT_EQ(in->GetLink(1), links[1]);
    EXPECT_TRUE(t.root->m_pContents->HoldsLink(links[1]));
    EXPECT_EQ(links[1]->m_flags & (CLink::kFlagOutputDropped | CLink::kFlagInputDropped), 0);
}

TEST(LinkList, A256thLinkOnOneConnectorIsRefusedWithAMessage)
{
    TestEngine t;
    auto* src = Place(t.root, new TestSource(t.root, kFloat));
    auto* sink = Place(t.root, new TestSink(t.root));
    for (int i = 0; i < 255; ++i)
        Wire(t.root, src, 0, sink, 0);
    EXPECT_EQ(sink->m_inputs[0]->GetLink(254)->m_inputOrder, 254);
    kestrune::MessageCapture capture;
    auto* extra = new CLink(t.root);
    EXPECT_FALSE(extra->SetOutput(src->m_outputs[0]));
    EXPECT_EQ(extra->m_pOutput, nullptr);
    auto* other = Place(t.root, new TestSource(t.root, kFloat));
    EXPECT_TRUE(extra->SetOutput(other->m_outputs[0]));
    EXPECT_FALSE(extra->SetInput(sink->m_inputs[0]));
    EXPECT_EQ(extra->m_pInput, nullptr);
    EXPECT_EQ(capture.Texts().size(), 2u);
    EXPECT_EQ(src->m_outputs[0]->GetLinkCount(), 255);
    EXPECT_EQ(sink->m_inputs[0]->GetLinkCount(), 255);
    t.root->m_pContents->AddLink(extra);
}

TEST(LinkList, DetachAndReattachKeepPositions)
{
    TestEngine t;
    auto* src = Place(t.root, new TestSource(t.root, kFloat));
    auto* mid = Place(t.root, new TestAdder(t.root, 1));
    auto* sink = Place(t.root, new TestSink(t.root));
    CLink* in = Wire(t.root, src, 0, mid, 0);
    CLink* out = Wire(t.root, mid, 0, sink, 0);
    src->f = 4;
    mid->Detach();
    EXPECT_EQ(src->m_outputs[0]->GetLinkCount(), 0);
    EXPECT_EQ(sink->m_inputs[0]->GetLinkCount(), 0);
    EXPECT_EQ(mid->m_inputs[0]->GetLinkCount(), 1); // remembered
    EXPECT_FALSE(t.root->m_pContents->HoldsLink(in));
    EXPECT_EQ(sink->PullFloat(), 0.0f);
    mid->Reattach();
    EXPECT_TRUE(t.root->m_pContents->HoldsLink(in));
    EXPECT_TRUE(t.root->m_pContents->HoldsLink(out));
    EXPECT_EQ(sink->PullFloat(), 4.0f);
}

TEST(LinkList, DeletingAComponentDeletesItsLinks)
{
    TestEngine t;
    auto* src = Place(t.root, new TestSource(t.root, kFloat));
    auto* sink = Place(t.root, new TestSink(t.root));
    Wire(t.root, src, 0, sink, 0);
    Wire(t.root, src, 0, sink, 0);
    std::erase(t.root->m_pContents->m_components, sink);
    delete sink;
    EXPECT_EQ(src->m_outputs[0]->GetLinkCount(), 0);
    EXPECT_TRUE(t.root->m_pContents->m_links.empty());
}

// ---- mouse capture and the poly filter ----

namespace
{
class MouseSink : public TestSink
{
  public:
    using TestSink::TestSink;
    void L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int) override
    {
        kinds.push_back(event->m_kind);
    }
    void L2R_GetPolyStreamEndPoints(uint32_t, CInstList* points, int) override
    {
        points->push_back(this);
    }
    std::vector<int> kinds;
};
} // namespace

TEST(Link, MovesAndCaptureReleasesCrossOnlyACapturingLink)
{
    TestEngine t;
    auto* src = Place(t.root, new TestSource(t.root, 7));
    auto* sink = Place(t.root, new MouseSink(t.root, 7));
    CLink* link = Wire(t.root, src, 0, sink, 0);
    auto send = [&](int kind)
    {
        CMouseEventInfo event(kind, 1, 1, 1);
        src->m_outputs[0]->L2R_MouseEvent(1, &event);
    };
    send(kMouseCapturedMove);
    send(kMouseCaptureRelease);
    send(kMouseLeftUp);
    EXPECT_EQ(sink->kinds, std::vector<int>{kMouseLeftUp});
    sink->m_inputs[0]->R2L_SetMouseCapture(2, nullptr);
    EXPECT_TRUE(link->m_flags & CLink::kFlagMouseCapture);
    send(kMouseCapturedMove);
    send(kMouseLeftDown); // clears the capture and crosses
    send(kMouseCapturedMove);
    EXPECT_EQ(sink->kinds, (std::vector<int>{kMouseLeftUp, kMouseCapturedMove, kMouseLeftDown}));
    EXPECT_FALSE(link->m_flags & CLink::kFlagMouseCapture);
}

TEST(Link, APolyEndPointQueryCrossesEachLinkOncePerStamp)
{
    TestEngine t;
    auto* src = Place(t.root, new TestSource(t.root, 39));
    auto* sink = Place(t.root, new MouseSink(t.root, 39));
    Wire(t.root, src, 0, sink, 0);
    CInstList points;
    src->m_outputs[0]->L2R_GetPolyStreamEndPoints(5, &points);
    src->m_outputs[0]->L2R_GetPolyStreamEndPoints(5, &points);
    EXPECT_EQ(points.size(), 1u);
    src->m_outputs[0]->L2R_GetPolyStreamEndPoints(6, &points);
    EXPECT_EQ(points.size(), 2u);
}

// ---- MIDI and timed events ----

namespace
{
class MidiSink : public TestSink
{
  public:
    using TestSink::TestSink;
    bool DefersMidi(MidiMessage*, int) override { return defer; }
    void L2R_MidiEvent(uint32_t, MidiMessage* message, int index) override
    {
        notes.push_back(message->m_data1);
        indices.push_back(index);
    }
    bool defer = false;
    std::vector<int> notes;
    std::vector<int> indices;
};

struct CollectingQueue : IDeferredEvents
{
    ~CollectingQueue() override
    {
        for (CTimedEventBase* e : events)
            delete e;
    }
    void DeferEvent(CTimedEventBase* event) override { events.push_back(event); }
    std::vector<CTimedEventBase*> events;
};
} // namespace

TEST(Midi, DeferredMessagesComeBackThroughTheirOwnEventAtIndex99)
{
    TestEngine t;
    CollectingQueue queue;
    CSynthRooms::Core(t.engine).m_pDeferredEvents = &queue;
    auto* sink = Place(t.root, new MidiSink(t.root));
    MidiMessage note(0x90, 1, 60, 100);
    EXPECT_EQ(note.m_port, -1);
    sink->ReceiveMidi(&note, 0);
    EXPECT_EQ(sink->notes, std::vector<int>{60});

    sink->defer = true;
    note.m_data1 = 61;
    sink->ReceiveMidi(&note, 0);
    ASSERT_EQ(queue.events.size(), 1u);
    EXPECT_EQ(queue.events[0]->GetKind(), kTimedEventMidi);
    sink->T_Event(queue.events[0], 99);
    EXPECT_EQ(sink->notes, (std::vector<int>{60, 61}));
    EXPECT_EQ(sink->indices.back(), 99);

    CTimedEventBase trigger(kTimedEventTrigger);
    sink->T_Event(&trigger, 0); // other kinds are ignored
    EXPECT_EQ(sink->notes.size(), 2u);
    CSynthRooms::Core(t.engine).m_pDeferredEvents = nullptr;
}

// ---- listener lists and engine state ----

namespace
{
struct CloseListener : IAboutToCloseListener
{
    explicit CloseListener(CSynth* s, int delays) : IAboutToCloseListener(s), remaining(delays) {}
    void OnAboutToClose() override { ++told; }
    bool IsDelayingClose() override { return remaining > 0; }
    int remaining;
    int told = 0;
};
} // namespace

TEST(Listeners, RegisteringTwiceKeepsOneEntry)
{
    CSynth engine;
    CloseListener l(&engine, 0);
    l.Register();
    l.Register();
    EXPECT_EQ(CSynthRooms::Listeners(engine).m_aboutToCloseListeners.size(), 1u);
    l.Unregister();
    EXPECT_TRUE(CSynthRooms::Listeners(engine).m_aboutToCloseListeners.empty());
    CloseListener orphan(nullptr, 0);
    orphan.Register(); // no owner: nothing

    TestSink manager(nullptr);
    EXPECT_TRUE(engine.AddPresetManager(&manager));
    EXPECT_TRUE(engine.AddPresetManager(&manager));
    EXPECT_FALSE(engine.AddPresetManager(nullptr));
    EXPECT_EQ(CSynthRooms::Listeners(engine).m_presetManagers.size(), 2u);
    engine.RemovePresetManager(&manager);
    EXPECT_TRUE(CSynthRooms::Listeners(engine).m_presetManagers.empty());
}

TEST(Listeners, AboutToClosePumpsTimerMessagesUntilNoListenerDelays)
{
    CSynth engine;
    CloseListener l(&engine, 3);
    l.Register();
    int pumped = 0;
    CSynth::SetAboutToCloseMessagePump(
        [&]
        {
            ++pumped;
            --l.remaining; // the listener's timer tick
            return false;  // one message per pass
        });
    engine.NotifyAboutToClose();
    CSynth::SetAboutToCloseMessagePump(nullptr);
    EXPECT_EQ(l.told, 1);
    EXPECT_EQ(pumped, 3);
}

namespace
{
struct Callback : ITimerCallback
{
    bool OnTimerCallback() override { return ++calls >= 2; }
    int calls = 0;
};

struct PlayingListener : IPlayingStateListener
{
    void OnPlayingChanged(bool playing) override { posted.push_back(playing ? 2 : 0); }
    void UpdatePlayingState() override { ++updates; }
    std::vector<int> posted;
    int updates = 0;
};
} // namespace

TEST(EngineState, TimerCallbacksArePolledUntilTheyAreDone)
{
    CEngineState state;
    Callback c;
    EXPECT_FALSE(state.AddTimerCallback(nullptr));
    EXPECT_FALSE(state.RemoveTimerCallback(nullptr));
    EXPECT_TRUE(state.AddTimerCallback(&c));
    state.PollTimerCallbacks();
    EXPECT_EQ(state.m_timerCallbacks.size(), 1u);
    state.PollTimerCallbacks();
    EXPECT_TRUE(state.m_timerCallbacks.empty());
    EXPECT_EQ(c.calls, 2);
}

TEST(EngineState, SetPlayingTellsListenersOncePerChange)
{
    CEngineState state;
    PlayingListener l;
    state.AddPlayingListener(&l);
    state.m_voicesReleased = true;
    state.SetPlaying(true);
    state.SetPlaying(true);
    state.SetPlaying(false);
    EXPECT_EQ(l.posted, (std::vector<int>{2, 0}));
    EXPECT_FALSE(state.m_voicesReleased);
    state.NotifyPlayingListeners();
    EXPECT_EQ(l.updates, 1);
}

TEST(EngineState, UnknownLibrariesYieldNullAndLoadedFalse)
{
    CEngineState state;
    bool loaded = true;
    EXPECT_EQ(state.GetDllProc("no-such-library-kestrune.so", "f", &loaded), nullptr);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(state.m_loadedDlls.count("no-such-library-kestrune.so"), 0u);
    // A library of the system resolves and stays in the map under its name.
    EXPECT_NE(state.GetDllProc("libm.so.6", "cos", &loaded), nullptr);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(state.m_loadedDlls.count("libm.so.6"), 1u);
    EXPECT_TRUE(CEngineState::ProbeDllExport("libm.so.6", "sin"));
    EXPECT_FALSE(CEngineState::ProbeDllExport("libm.so.6", "no_such_symbol"));
    EXPECT_FALSE(state.FreeDll("libm.so.6", nullptr));
    EXPECT_EQ(state.m_loadedDlls.count("libm.so.6"), 0u);
}

TEST(Component, IsHighLevelAndCursorTable)
{
    CInst loose(0, nullptr, nullptr, 0, 0);
    EXPECT_TRUE(loose.IsHighLevel()); // no description
    EXPECT_EQ(GetCursorResourceId(1), 5000);
    EXPECT_EQ(GetCursorResourceId(2), 0);
    EXPECT_EQ(GetCursorResourceId(14), 5019);
    EXPECT_EQ(GetCursorResourceId(15), 5011);
    EXPECT_EQ(GetCursorResourceId(0), 5011);
    EXPECT_EQ(loose.GetInput(0), nullptr);
    EXPECT_FALSE(loose.IsInputStream(-1));
}
