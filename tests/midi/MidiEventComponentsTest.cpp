// The MIDI event components as a schematic uses them: the message builder's channel and
// status rules, the last-note tracker, the controller's two outputs, the bend's start value,
// the raw values of a system byte, the buffer's order, and the timed note under a scheduler
// that only the test's blocks advance.
#include "components/midi/CInstMidiEvents.h"
#include "engine/CSynthRooms.h"
#include "engine/CTimedEventBase.h"
#include "engine/TimedEventScheduler.h"
#include "plugin/PluginExport.h"
#include "schematic/CModuleContents.h"
#include "tests/midi/MidiTestSupport.h"
#include "tests/support/SchedulerWithoutClock.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace miditest;

namespace
{
struct Built
{
    bool sent;
    int status;
    int channel;
    int statusByte;
};

TEST(MidiEvent, ChannelAndStatusRules)
{
    struct Case
    {
        int status, channel, data1, data2;
        Built expected;
    };
    const Case cases[] = {
        {0x90, 0, 60, 100, {true, 0x90, 1, 0x90}},   // channel 0 reads as 1
        {0x90, 20, 60, 100, {true, 0x90, 16, 0x9F}}, // above 16 reads as 16
        {0x93, 5, 60, 100, {true, 0x90, 5, 0x94}},   // the low nibble of the status goes
        {0xF0, 1, 1, 2, {false, 0, 0, 0}},           // sysex start: nothing
        {0xF7, 1, 1, 2, {false, 0, 0, 0}},           // sysex end: nothing
        {0xF8, 3, 0, 0, {true, 0xF0, 9, 0xF8}},      // clock reads back whole
        {0xFE, 3, 0, 0, {true, 0xF0, 15, 0xFE}},     // active sensing
        {0x1B0, 2, 7, 64, {true, 0xB0, 2, 0xB1}},    // the status taken as a byte
    };
    for (const Case& c : cases)
    {
        TestEngine t;
        auto* builder = Create<CInstMidiEvent>(t.root, CInstMidiEvent::kTypeId);
        ASSERT_NE(builder, nullptr);
        Inputs in(t.root, builder);
        in.Int(0, c.status);
        in.Int(1, c.channel);
        in.Int(2, c.data1);
        in.Int(3, c.data2);
        auto* trigger = in.At(4, kTrigger);
        auto* sink = Place(t.root, new MidiSink(t.root));
        Wire(t.root, builder, 0, sink, 0);
        trigger->Fire();
        SCOPED_TRACE(c.status);
        ASSERT_EQ(sink->received.size(), c.expected.sent ? 1u : 0u);
        if (!c.expected.sent)
            continue;
        const MidiMessage& m = sink->received[0];
        EXPECT_EQ(m.m_status, c.expected.status);
        EXPECT_EQ(m.m_channel, c.expected.channel);
        EXPECT_EQ(m.GetStatusByte(), c.expected.statusByte);
        EXPECT_EQ(m.m_data1, c.data1 & 0xFF);
        EXPECT_EQ(m.m_data2, c.data2 & 0xFF);
    }
}

TEST(MidiMono, LastNotePriority)
{
    TestEngine t;
    auto* mono = Create<CInstMidiMono>(t.root, CInstMidiMono::kTypeId);
    auto* source = Place(t.root, new MidiSource(t.root));
    Wire(t.root, source, 0, mono, 0);
    auto* fired = Place(t.root, new TestSink(t.root, kInt));
    Wire(t.root, mono, 0, fired, 0);
    struct Step
    {
        MidiMessage message;
        int current, count, fires;
    };
    const Step steps[] = {
        {MidiMessage(0x90, 1, 60, 100), 60, 1, 1}, {MidiMessage(0x90, 1, 64, 100), 64, 2, 2},
        {MidiMessage(0x90, 1, 67, 100), 67, 3, 3}, {MidiMessage(0x80, 1, 67, 0), 64, 2, 4},
        {MidiMessage(0x90, 1, 64, 90), 64, 2, 4}, // a repeated note on changes nothing
        {MidiMessage(0x80, 1, 50, 0), 64, 2, 4},  // nor does a note off of no held note
        {MidiMessage(0x90, 1, 60, 0), 64, 1, 5},  // velocity 0 is a note off
        {MidiMessage(0x80, 1, 64, 0), 64, 0, 6},  // the last one leaves the current note
    };
    for (const Step& s : steps)
    {
        source->Send(s.message);
        EXPECT_EQ(mono->R2L_GetInt(0, 0), s.current);
        EXPECT_EQ(mono->R2L_GetInt(0, 1), s.count);
        EXPECT_EQ(fired->triggers, s.fires);
    }
    // The frequency output: the note table (69 = 440 Hz) over half the sample rate.
    const float expected = static_cast<float>(440.0 * std::pow(2.0, (64 - 69) / 12.0)) /
                           (t.engine.GetSampleRate() / 2.0f);
    EXPECT_FLOAT_EQ(mono->R2L_GetFloat(0, 2), expected);
    EXPECT_FALSE(mono->TriggersOnInput(0));
}

TEST(MidiCC, TriggerOnEveryMatchValueOnlyOnChange)
{
    TestEngine t;
    auto* cc = Create<CInstMidiCC>(t.root, CInstMidiCC::kTypeId);
    Inputs in(t.root, cc);
    auto* number = in.At(1, kInt);
    number->i = 7;
    number->Fire();
    auto* source = Place(t.root, new MidiSource(t.root));
    Wire(t.root, source, 0, cc, 0);
    auto* values = Place(t.root, new TestSink(t.root, kInt));
    auto* triggers = Place(t.root, new TestSink(t.root, kTrigger));
    Wire(t.root, cc, 0, values, 0);
    Wire(t.root, cc, 1, triggers, 0);
    source->Send(MidiMessage(0xB0, 1, 7, 20));
    source->Send(MidiMessage(0xB0, 1, 7, 20));
    source->Send(MidiMessage(0xB0, 1, 8, 99)); // another controller
    source->Send(MidiMessage(0x90, 1, 7, 99)); // not a controller
    source->Send(MidiMessage(0xB0, 2, 7, 21));
    EXPECT_EQ(values->triggers, 2);
    EXPECT_EQ(triggers->triggers, 3);
    EXPECT_EQ(cc->R2L_GetInt(0, 0), 21);
}

// A loaded module makes its links without telling the inputs: the controller's number and the
// timed note's values are read once the load has ended. The file (written by
// tests/fixtures/plugin/make_plugin.py) links an Int edit holding 7 to the controller's input 1
// and one holding 3 to the timed note's channel.
TEST(MidiCC, TheNumberFromALinkedIntIsReadAfterTheLoad)
{
    TestEngine t;
    CString error;
    CInstCustom* module = LoadModuleFile(
        &t.engine, CString((KESTRUNE_FIXTURES + "/plugin/midi_mapping.module").c_str()), &error);
    ASSERT_NE(module, nullptr) << error.GetString();
    CInstMidiCC* cc = nullptr;
    CInstMidiNoteEvent* note = nullptr;
    CInst* number = nullptr;
    for (int i = 0; i < module->m_pContents->GetComponentCount(); ++i)
    {
        CInst* c = module->m_pContents->GetComponent(i);
        if (auto* asCC = dynamic_cast<CInstMidiCC*>(c))
            cc = asCC;
        else if (auto* asNote = dynamic_cast<CInstMidiNoteEvent*>(c))
            note = asNote;
        else if (c->m_caption == "number")
            number = c;
    }
    ASSERT_TRUE(cc && note && number);
    EXPECT_EQ(note->m_noteChannel, 3);
    EXPECT_EQ(note->m_note, 0); // read from an unlinked input, not the default 64
    auto* source = Place(t.root, new MidiSource(t.root));
    Wire(t.root, source, 0, module, 0);
    for (const int value : {100, 40, 127})
    {
        source->Send(MidiMessage(0xB0, 1, 7, value));
        EXPECT_EQ(cc->R2L_GetInt(0, 0), value);
    }
    source->Send(MidiMessage(0xB0, 1, 0, 5)); // controller 0 is not the one asked for
    EXPECT_EQ(cc->R2L_GetInt(0, 0), 127);
}

TEST(MidiPitchBendAndPressure, StartValuesAndChanges)
{
    TestEngine t;
    auto* bend = Create<CInstMidiPitchBend>(t.root, CInstMidiPitchBend::kTypeId);
    auto* pressure = Create<CInstMidiAftertouch>(t.root, CInstMidiAftertouch::kTypeId);
    EXPECT_EQ(bend->R2L_GetInt(0, 0), 8192);
    EXPECT_EQ(pressure->R2L_GetInt(0, 0), 0);
    auto* source = Place(t.root, new MidiSource(t.root));
    Wire(t.root, source, 0, bend, 0);
    Wire(t.root, source, 0, pressure, 0);
    auto* fired = Place(t.root, new TestSink(t.root, kInt));
    Wire(t.root, bend, 0, fired, 0);
    source->Send(MidiMessage(0xE0, 1, 0, 64)); // the centre: no change
    EXPECT_EQ(fired->triggers, 0);
    source->Send(MidiMessage(0xE0, 1, 0x7F, 0x7F));
    EXPECT_EQ(bend->R2L_GetInt(0, 0), 16383);
    EXPECT_FLOAT_EQ(bend->R2L_GetFloat(0, 0), 16383.0f);
    EXPECT_EQ(fired->triggers, 1);
    source->Send(MidiMessage(0xD0, 1, 33, 0));
    EXPECT_EQ(pressure->R2L_GetInt(0, 0), 33);
}

TEST(MidiToInt, SystemByteGivesTheWholeStatusAndNoChannel)
{
    TestEngine t;
    auto* raw = Create<CInstMidiToInt>(t.root, CInstMidiToInt::kTypeId);
    auto* source = Place(t.root, new MidiSource(t.root));
    Wire(t.root, source, 0, raw, 0);
    source->Send(MidiMessage::FromStatusByte(0xFE, 0, 0));
    EXPECT_EQ(raw->R2L_GetInt(0, 0), 254);
    EXPECT_EQ(raw->R2L_GetInt(0, 1), 0);
    source->Send(MidiMessage(0x90, 3, 61, 99));
    EXPECT_EQ(raw->R2L_GetInt(0, 0), 0x90);
    EXPECT_EQ(raw->R2L_GetInt(0, 1), 3);
    EXPECT_EQ(raw->R2L_GetInt(0, 2), 61);
    EXPECT_EQ(raw->R2L_GetInt(0, 3), 99);
}

TEST(MidiBuffer, SendsInArrivalOrderThenFiresEvenWhenEmpty)
{
    TestEngine t;
    auto* buffer = Create<CInstMidiBuffer>(t.root, CInstMidiBuffer::kTypeId);
    auto* source = Place(t.root, new MidiSource(t.root));
    Wire(t.root, source, 0, buffer, 0);
    Inputs in(t.root, buffer);
    auto* send = in.At(1, kTrigger);
    auto* clear = in.At(2, kTrigger);
    auto* sink = Place(t.root, new MidiSink(t.root));
    auto* done = Place(t.root, new TestSink(t.root, kTrigger));
    Wire(t.root, buffer, 0, sink, 0);
    Wire(t.root, buffer, 1, done, 0);
    const MidiMessage order[] = {MidiMessage(0x90, 1, 60, 1), MidiMessage(0xB0, 2, 64, 127),
                                 MidiMessage(0x80, 3, 60, 0)};
    for (const MidiMessage& m : order)
        source->Send(m);
    send->Fire();
    ASSERT_EQ(sink->received.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(SameMessage(sink->received[i], order[i]));
    EXPECT_EQ(done->triggers, 1);
    send->Fire(); // empty
    EXPECT_EQ(sink->received.size(), 3u);
    EXPECT_EQ(done->triggers, 2);
    source->Send(order[0]);
    clear->Fire();
    send->Fire();
    EXPECT_EQ(sink->received.size(), 3u);
}

// A sink that notes the scheduler's time of every message.
class TimedMidiSink : public MidiSink
{
  public:
    TimedMidiSink(CInstCustom* parent, CSynth* engine) : MidiSink(parent), engine(engine) {}
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int index) override
    {
        MidiSink::L2R_MidiEvent(stamp, message, index);
        times.push_back(engine->GetSchedulerTime());
        frames.push_back(engine->GetScheduler()->GetDeliveryFrame());
        counters.push_back(CSynthRooms::Runner(*engine).m_sampleCounter);
    }
    CSynth* engine;
    std::vector<double> times;
    std::vector<int> frames;       // of the caller's buffer, during a block
    std::vector<int32_t> counters; // the engine's samples run before the delivery
};

// A timed note of channel 2, note 61, velocity 90 and `durationMs` into a new sink, triggered.
TimedMidiSink* PlayTimedNote(TestEngine& t, int durationMs)
{
    auto* note = Create<CInstMidiNoteEvent>(t.root, CInstMidiNoteEvent::kTypeId);
    Inputs in(t.root, note);
    auto* channel = in.At(0, kInt);
    channel->i = 2;
    in.Int(1, 61);
    in.Int(2, 90);
    auto* length = in.At(3, kInt);
    length->i = durationMs;
    auto* trigger = in.At(4, kTrigger);
    length->Fire(); // the inputs are read on a change
    auto* sink = Place(t.root, new TimedMidiSink(t.root, &t.engine));
    Wire(t.root, note, 0, sink, 0);
    EngineLock lock;
    trigger->Fire();
    return sink;
}

TEST(MidiNoteEvent, NoteOffIsATimedEventTheDurationLater)
{
    for (int duration : {500, 0})
    {
        TestEngine t;
        testsupport::UseSchedulerWithoutClock(t.engine);
        t.engine.RebuildStreams(true);
        std::vector<float> silence(441);
        float* outputs[] = {silence.data()};
        TimedMidiSink* sink = PlayTimedNote(t, duration);
        const double start = t.engine.GetSchedulerTime();
        SCOPED_TRACE(duration);
        ASSERT_GE(sink->received.size(), 1u);
        EXPECT_TRUE(SameMessage(sink->received[0], MidiMessage(0x90, 2, 61, 90)));
        if (duration == 0)
        {
            ASSERT_EQ(sink->received.size(), 2u); // back to back
            EXPECT_TRUE(SameMessage(sink->received[1], MidiMessage(0x80, 2, 61, 0)));
            continue;
        }
        // 10 ms blocks at 44100 Hz: the note off arrives in the block that holds t + 500 ms.
        for (int block = 0; block < 49; ++block)
            t.engine.ProcessBlock(nullptr, outputs, 441, 0, false, true);
        EXPECT_EQ(sink->received.size(), 1u);
        for (int block = 0; block < 2; ++block)
            t.engine.ProcessBlock(nullptr, outputs, 441, 0, false, true);
        ASSERT_EQ(sink->received.size(), 2u);
        EXPECT_TRUE(SameMessage(sink->received[1], MidiMessage(0x80, 2, 61, 0)));
        EXPECT_NEAR(sink->times[1] - start, 0.5, 1e-6);
    }
}

// A schematic without stream code runs no per-sample loop, and its timed note still ends at
// its sample: 7 ms at 44100 Hz is 308.7 samples, so the note off comes with sample 309 (frame
// 53 of the fifth block of 64, at offset 10 of the host's buffer), as it does with the loop
// run over the empty code; the sample counter and the transport's frame position agree too.
TEST(MidiNoteEvent, WithoutStreamCodeTheNoteOffComesAtItsSampleAsWithTheLoop)
{
    struct Heard
    {
        std::vector<double> times;
        std::vector<int> frames;
        std::vector<int32_t> counters;
        int32_t counter;
        int32_t framePosition;
    };
    auto play = [](bool idle)
    {
        TestEngine t;
        testsupport::UseSchedulerWithoutClock(t.engine);
        t.engine.RebuildStreams(true);
        EXPECT_TRUE(t.engine.IsStreamCodeIdle());
        CSynthRooms::Runner(t.engine).m_streamCodeIdle = idle; // else the loop runs the glue
        std::vector<float> buffer(80);
        float* outputs[] = {buffer.data()};
        TimedMidiSink* sink = PlayTimedNote(t, 7);
        for (int block = 0; block < 6; ++block)
            t.engine.ProcessBlock(nullptr, outputs, 64, 10, true, true);
        return Heard{sink->times, sink->frames, sink->counters,
                     CSynthRooms::Runner(t.engine).m_sampleCounter,
                     CSynthRooms::Runner(t.engine).m_framePosition};
    };
    const Heard idle = play(true), looping = play(false);
    ASSERT_EQ(idle.times.size(), 2u);
    EXPECT_EQ(idle.counters[1], 309);
    EXPECT_EQ(idle.frames[1], 10 + 309 - 4 * 64);
    EXPECT_EQ(idle.times, looping.times);
    EXPECT_EQ(idle.frames, looping.frames);
    EXPECT_EQ(idle.counters, looping.counters);
    EXPECT_EQ(idle.counter, 6 * 64);
    EXPECT_EQ(idle.counter, looping.counter);
    EXPECT_EQ(idle.framePosition, looping.framePosition);
}

// A trigger sink that notes the scheduler's time of every trigger.
class TimedTriggerSink : public TestSink
{
  public:
    TimedTriggerSink(CInstCustom* parent, CSynth* engine) : TestSink(parent, kInt), engine(engine)
    {
    }
    void L2R_TriggerId(uint32_t stamp, int index) override
    {
        TestSink::L2R_TriggerId(stamp, index);
        times.push_back(engine->GetSchedulerTime());
    }
    CSynth* engine;
    std::vector<double> times;
};

// What the deferring components take from a message acts in the block that delivers it, at
// the message's sample, in order, with no editor window to drain anything: two timed MIDI
// events at sample 17 of a block reach each of the five and fire its output at that time.
TEST(MidiDeferring, ActsAtTheSampleOfTheMessageInTheBlockThatDeliversIt)
{
    struct Case
    {
        int typeId, output;
        MidiMessage first, second;
        int value, fires;
    };
    const Case cases[] = {
        {CInstMidiCC::kTypeId, 0, MidiMessage(0xB0, 1, 7, 100), MidiMessage(0xB0, 1, 7, 40), 40, 2},
        {CInstMidiPitchBend::kTypeId, 0, MidiMessage(0xE0, 1, 0, 0x40), // the centre: no change
         MidiMessage(0xE0, 1, 0x7F, 0x7F), 16383, 1},
        {CInstMidiAftertouch::kTypeId, 0, MidiMessage(0xD0, 1, 33, 0), MidiMessage(0xD0, 1, 34, 0),
         34, 2},
        {CInstMidiToInt::kTypeId, 2, MidiMessage(0x90, 1, 60, 100), MidiMessage(0x80, 1, 64, 0), 64,
         2},
        {CInstMidiMono::kTypeId, 0, MidiMessage(0x90, 1, 60, 100), MidiMessage(0x90, 1, 64, 100),
         64, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typeId);
        TestEngine t;
        TimedEventScheduler* scheduler = testsupport::UseSchedulerWithoutClock(t.engine);
        t.engine.RebuildStreams(true);
        CInst* component = Create<CInst>(t.root, c.typeId);
        ASSERT_NE(component, nullptr);
        Inputs in(t.root, component);
        if (c.typeId == CInstMidiCC::kTypeId)
        {
            auto* number = in.At(1, kInt);
            number->i = 7;
            number->Fire();
        }
        auto* source = Place(t.root, new MidiSource(t.root));
        Wire(t.root, source, 0, component, 0);
        auto* sink = Place(t.root, new TimedTriggerSink(t.root, &t.engine));
        Wire(t.root, component, c.output, sink, 0);
        std::vector<float> silence(64);
        float* outputs[] = {silence.data()};
        t.engine.ProcessBlock(nullptr, outputs, 64, 0, false, true);
        const double due = t.engine.GetSchedulerTime() + 17.0 / t.engine.GetSampleRate();
        for (const MidiMessage& m : {c.first, c.second})
        {
            auto* event = new CTimedEventMIDI(m, 0, due, nullptr);
            event->m_pTargetOutput = source->GetOutput(0);
            t.engine.PostTimedEvent(event);
        }
        t.engine.ProcessBlock(nullptr, outputs, 64, 0, false, true);
        EXPECT_EQ(component->R2L_GetInt(0, c.output), c.value);
        ASSERT_EQ(sink->triggers, c.fires);
        for (double time : sink->times)
            EXPECT_NEAR(time, due, 1e-9);
        EXPECT_EQ(scheduler->PendingEvents(), 0u);
        EXPECT_EQ(scheduler->PendingTriggers(), 0u);
    }
}

TEST(MidiNoteEvent, DefaultsBeforeAnyInput)
{
    TestEngine t;
    auto* note = Create<CInstMidiNoteEvent>(t.root, CInstMidiNoteEvent::kTypeId);
    EXPECT_EQ(note->m_noteChannel, 1);
    EXPECT_EQ(note->m_note, 64);
    EXPECT_EQ(note->m_velocity, 127);
    EXPECT_EQ(note->m_durationMs, 500);
}
} // namespace
