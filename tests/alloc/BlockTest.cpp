// The plugin's block allocates nothing: CSynth::ProcessBlock over per-sample code compiled
// into the engine's code buffers (made by GNU as), with timed events due inside the block, a
// MIDI message from the host delivered in the block and one sent back to the host, redraw
// requests, and a trigger and a pull through a chain of components, all on the calling
// thread. A warm-up block (and the editor's drain of the redraw queue after it) may size what
// later blocks reuse; the blocks after it must not reach the allocator at all.
//
// Frees are not allocations: each timed event is deleted on the audio thread once it was
// delivered (the scheduler owns posted events), and the events themselves are allocated where
// they are posted, before the block (by the host's MIDI hand-over and by the test).
#include "engine/CTimedEventBase.h"
#include "engine/MidiDeviceTables.h"
#include "engine/OutgoingMidiQueue.h"
#include "engine/TimedEventScheduler.h"
#include "tests/streams/StreamsTestSupport.h"
#define KESTRUNE_COUNTING_NEW_COUNTERS_ONLY // main.cpp has the replacements
#include "tests/support/CountingNew.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace modeltest;
using namespace streamstest;

namespace
{
constexpr int kFrames = 64;
constexpr int kChain = 100;
constexpr int kStatusNoteOn = 0x90;
constexpr int32_t kHostRequestMidiOut = 1; // a MIDI message for the host

// The host's MIDI bridge: a message from the host becomes a timed event for the receiver,
// due `delay` samples into the next block.
class HostMidiIn : public CInst, public IHostMidiInput
{
  public:
    explicit HostMidiIn(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {}
    void PostMidi(MidiMessage* message) override
    {
        CSynth* engine = GetSynth();
        const double time = engine->GetSchedulerTime() + delay / engine->GetSampleRate();
        engine->PostTimedEvent(new CTimedEventMIDI(*message, 0, time, receiver));
    }
    CInst* receiver = nullptr;
    int delay = 0;
};

// The MIDI bridge to the host: what the schematic sends is queued and handed to the host at
// the end of the block. The taking side's vector is sized up front, as the queue's own is, so
// that the two vectors that trade places never grow.
class HostMidiOut : public IStreamEndPoint
{
  public:
    explicit HostMidiOut(CSynth* engine) : IStreamEndPoint(engine)
    {
        taken.reserve(256);
        Register();
    }
    ~HostMidiOut() override { Unregister(); }
    void Send(const MidiMessage& message) { queue.Append(message); }
    void OnBlockEnd(int) override
    {
        if (queue.TakeAll(&taken))
            for (MidiMessage& message : taken)
                m_pSynth->SendMidiToHost(&message);
    }
    void Compile(uint32_t, uint8_t*, int, StreamCodeBuffer*, int*) override {}
    void AllocateOffsets(uint32_t, int*) override {}
    void InitData(uint32_t, CSoundProcess*, int) override {}
    void BeforeBlockEvents(int) override {}
    void AfterBlockEvents(int) override {}

    OutgoingMidiQueue<MidiMessage> queue;
    std::vector<MidiMessage> taken;
};

// What the block's events reach: a trigger event fires output 0 down the chain, pulls the
// chain's end and asks for a redraw of a part and of the whole view; a MIDI event is passed on
// to the host, a semitone up.
class EventTarget : public CInst
{
  public:
    EventTarget(CInstCustom* parent, HostMidiOut* out) : CInst(0, nullptr, parent, 0, 0), midi(out)
    {
        AppendOutput(kFloat, 2, 3);
    }
    void T_Event(CTimedEventBase* event, int16_t) override
    {
        if (MidiMessage* message = event->GetMidiMessage())
        {
            MidiMessage next = *message;
            next.m_data1 = static_cast<uint8_t>(next.m_data1 + 1);
            midi->Send(next);
            ++midiEvents;
            return;
        }
        ++triggerEvents;
        m_outputs[0]->L2R_TriggerId(NewStamp());
        pulled = sink->PullFloat();
        GetSynth()->QueueRedraw(this, Gdiplus::RectF(0, 0, 2, 2), true);
        GetSynth()->QueueRedraw(this, Gdiplus::RectF(1, 1, 2, 2), true);
        GetSynth()->QueueRedraw(sink, Gdiplus::RectF(5, 5, 1, 1), false);
        GetSynth()->QueueRedraw(this, Gdiplus::RectF(), true);
    }
    HostMidiOut* midi;
    TestSink* sink = nullptr;
    int triggerEvents = 0;
    int midiEvents = 0;
    float pulled = 0;
};

std::vector<MidiMessage>* g_hostMidi = nullptr;
intptr_t RecordHostMidi(void*, int32_t request, void* data)
{
    if (request == kHostRequestMidiOut && g_hostMidi)
        g_hostMidi->push_back(*static_cast<MidiMessage*>(data));
    return 0;
}

// A plugin engine whose per-sample code writes 1.0 to its output, with the MIDI bridges, the
// event target and a chain of adders from the target to a sink.
struct PluginSchematic
{
    PluginSchematic() : p(Assemble("movl $0x3f800000, 4272(%rbp)\nincl 4288(%rbp)"))
    {
        CInstCustom* root = p.engine.GetRootModule();
        source = Place(root, new TestSource(root, kFloat));
        source->f = 0.5f;
        target = Place(root, new EventTarget(root, &midiOut));
        midiIn = Place(root, new HostMidiIn(root));
        midiIn->receiver = target;
        CSynthRooms::Midi(p.engine).m_pMidiVstInput = midiIn;
        // Input 0 of each adder continues the trigger chain, input 1 is the source: a pull
        // visits every adder once. (Both inputs from the previous adder made the pull visit
        // each adder 2^depth times: the first block never ended.)
        CInst* previous = target;
        for (int i = 0; i < kChain; ++i)
        {
            auto* adder = Place(root, new TestAdder(root, 2));
            Wire(root, previous, 0, adder, 0);
            Wire(root, source, 0, adder, 1);
            adder->received.reserve(64); // the stamps it records, room made outside the count
            previous = adder;
        }
        sink = Place(root, new TestSink(root));
        sink->stamps.reserve(64);
        Wire(root, previous, 0, sink, 0);
        target->sink = sink;
        hostMidi.reserve(64);
        g_hostMidi = &hostMidi;
        CSynthRooms::Runner(p.engine).m_pHostCallback = &RecordHostMidi;
    }
    ~PluginSchematic()
    {
        g_hostMidi = nullptr;
        CSynthRooms::Midi(p.engine).m_pMidiVstInput = nullptr;
    }

    // What the host and the test hand over before a block: a note, and two triggers due
    // inside the block.
    void PostBlockEvents()
    {
        MidiMessage note(kStatusNoteOn, 1, 60, 100);
        midiIn->delay = 7;
        p.engine.SendMidiToModules(&note);
        for (int at : {3, 40})
        {
            auto* event = new CTimedEventBase(
                kTimedEventTrigger, p.engine.GetSchedulerTime() + at / p.engine.GetSampleRate());
            event->m_pTargetComponent = target;
            p.engine.PostTimedEvent(event);
        }
    }
    // The host's buffer pointers are set up once: PluginEngine::Block builds them per call.
    void Block() { p.engine.ProcessBlock(nullptr, outPointers.data(), kFrames, 0, false, true); }

    PluginEngine p;
    HostMidiOut midiOut{&p.engine};
    TestSource* source;
    EventTarget* target;
    HostMidiIn* midiIn;
    TestSink* sink;
    std::vector<MidiMessage> hostMidi;
    std::vector<std::vector<float>> out{1, std::vector<float>(kFrames)};
    std::vector<float*> outPointers{out[0].data()};
};

class AudioBlock : public BinutilsTest
{
  protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer's allocation hook is not exact (see main.cpp).
        GTEST_SKIP() << "allocation counts are not exact under ThreadSanitizer";
#endif
        BinutilsTest::SetUp();
    }
};

TEST_F(AudioBlock, BlocksWithEventsMidiRedrawsAndChainsAllocateNothingAfterTheFirst)
{
    constexpr int kBlocks = 8;
    PluginSchematic s;
    s.PostBlockEvents();
    s.Block(); // the warm-up block
    s.p.engine.DrainRedrawQueue();
    ASSERT_EQ(s.target->triggerEvents, 2);
    ASSERT_EQ(s.hostMidi.size(), 1u);

    // Per block, as host and editor do it: events handed over before it (allocated there),
    // the block counted alone, the editor's drain of the redraw queue after it.
    for (int b = 1; b <= kBlocks; ++b)
    {
        s.PostBlockEvents();
        const long before = countingnew::ThreadAllocationsSoFar();
        s.Block();
        const long allocations = countingnew::ThreadAllocationsSoFar() - before;
        EXPECT_EQ(allocations, 0) << "block " << b;

        // The block did all it was given.
        EXPECT_EQ(s.target->triggerEvents, 2 * (b + 1));
        EXPECT_EQ(s.target->midiEvents, b + 1);
        EXPECT_EQ(s.sink->triggers, 2 * (b + 1));
        EXPECT_EQ(s.target->pulled, 0.5f * kChain);
        EXPECT_EQ(s.p.engine.GetScheduler()->PendingEvents(), 0u);
        ASSERT_EQ(s.hostMidi.size(), static_cast<size_t>(b + 1));
        EXPECT_EQ(s.hostMidi.back().m_data1, 61);
        EXPECT_EQ(s.out[0], std::vector<float>(kFrames, 1.0f));
        EXPECT_EQ(DataCell<int32_t>(s.p.engine, kScratch), (b + 1) * kFrames);
        {
            std::lock_guard lock(s.p.engine.GetEngineState()->m_redrawRequestMutex);
            const auto& requests = s.p.engine.GetEngineState()->m_redrawRequests;
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests.at(s.target), (std::vector<Gdiplus::RectF>{{0, 0, 3, 3}}));
            EXPECT_EQ(requests.at(s.sink),
                      (std::vector<Gdiplus::RectF>{{5, 5, 1, 1}, {5, 5, 1, 1}}));
            EXPECT_EQ(CSynthRooms::Editor(s.p.engine).m_wholeViewRedraws,
                      std::set<CInst*>{s.target});
        }
        s.p.engine.DrainRedrawQueue();
    }
}

TEST_F(AudioBlock, TheCounterSeesTheBlocksFirstAllocations)
{
    // The first block of a fresh schematic sizes the redraw queue: the count is not blind.
    PluginSchematic s;
    s.PostBlockEvents();
    const long before = countingnew::ThreadAllocationsSoFar();
    s.Block();
    EXPECT_GT(countingnew::ThreadAllocationsSoFar() - before, 0);
}
} // namespace
