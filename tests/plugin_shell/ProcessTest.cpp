// The plugin's audio calls: the pass-through example through the compiled code, MIDI split at
// event offsets with the events that wait rebased to the next block, outgoing MIDI, silence in
// both process calls, and the host's playback information.
#include "PluginShellSupport.h"

#include "engine/CSynth.h"
#include "engine/HostRequests.h"
#include "engine/HostValues.h"
#include "platform/midi/MidiMessage.h"
#include "plugin/VstSynth.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shelltest;

namespace
{
struct ProcessTest : testing::Test
{
    std::string Plugin(const std::string& module, const std::vector<std::string>& args = {})
    {
        const std::string path = dir / ("plugin" + std::to_string(++count) + ".so");
        MakePlugin(module, path, args);
        return path;
    }
    static VstSynth* Synth(AEffect* e)
    {
        return static_cast<VstSynth*>(static_cast<AudioEffect*>(e->object));
    }
    // A signal no two samples or channels of which are equal.
    static std::vector<std::vector<float>> Signal(int channels, int frames, int block)
    {
        std::vector<std::vector<float>> s(static_cast<size_t>(channels),
                                          std::vector<float>(static_cast<size_t>(frames)));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                s[c][i] = std::sin(0.01f * static_cast<float>(i + block * frames) + c) * 0.5f +
                          0.001f * static_cast<float>(c);
        return s;
    }
    void SetUp() override
    {
        host.time.sampleRate = 44100.0;
        host.time.tempo = 120.0;
        host.time.timeSigNumerator = 4;
        host.time.timeSigDenominator = 4;
        host.time.flags = kVstTempoValid | kVstTimeSigValid;
    }
    utilstest::TempFolder dir;
    TestHost host;
    int count = 0;
};

// Counts the notifications of one kind of host value.
struct Listener : IPlaybackInfoListener
{
    Listener(CSynth* owner, int kind) : IPlaybackInfoListener(owner), m_kind(kind)
    {
        AddPlaybackInfoListener(kind, this);
    }
    ~Listener() override { RemovePlaybackInfoListener(m_kind, this); }
    void OnPlaybackInfoChanged(int kind, uint32_t) override { order.push_back(kind); }
    int m_kind;
    std::vector<int> order;
};
} // namespace

TEST_F(ProcessTest, PassThroughIsSampleExactThroughTheCompiledCode)
{
    OpenedPlugin p(Plugin(Example("passthrough.module")));
    ASSERT_TRUE(p);
    EXPECT_TRUE(Synth(p.get())->GetEngine()->HasStreamCode());
    for (int block = 0; block < 4; ++block)
    {
        for (const int frames : {256, 1, 37})
        {
            auto in = Signal(2, frames, block);
            std::vector<std::vector<float>> out(2, std::vector<float>(frames, -7.0f));
            ProcessReplacing(p.get(), in, out, frames);
            ASSERT_EQ(out, in) << "block " << block << ", " << frames << " frames";
        }
    }
}

TEST_F(ProcessTest, AccumulatingProcessAddsAndSilenceLeavesTheHostsMixAlone)
{
    OpenedPlugin p(Plugin(Example("passthrough.module")));
    ASSERT_TRUE(p);
    auto in = Signal(2, 64, 0);
    std::vector<std::vector<float>> out(2, std::vector<float>(64, 1.0f));
    std::vector<float*> ins{in[0].data(), in[1].data()}, outs{out[0].data(), out[1].data()};
    p->process(p.get(), ins.data(), outs.data(), 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_FLOAT_EQ(out[c][i], 1.0f + in[c][i]);

    VstSynth::HostRequest(Synth(p.get()), host_request::kBeginPresetChange, nullptr);
    auto before = out;
    p->process(p.get(), ins.data(), outs.data(), 64);
    EXPECT_EQ(out, before); // the host's mix stays as it was
    p->processReplacing(p.get(), ins.data(), outs.data(), 64);
    EXPECT_EQ(out, std::vector<std::vector<float>>(2, std::vector<float>(64, 0.0f)));
    VstSynth::HostRequest(Synth(p.get()), host_request::kEndPresetChange, nullptr);
    p->processReplacing(p.get(), ins.data(), outs.data(), 64);
    EXPECT_EQ(out, in);
}

TEST_F(ProcessTest, EventsBeyondTheBlockWaitAndCountFromTheNextBlock)
{
    OpenedPlugin p(Plugin(Fixture("plugin/midi_thru.module")));
    ASSERT_TRUE(p);
    VstSynth* synth = Synth(p.get());
    std::vector<std::vector<float>> none;
    // The first block of a stopped transport sends All Sound Off through the schematic.
    ProcessReplacing(p.get(), none, none, 256);
    ASSERT_EQ(host.midiOut.size(), 1u);
    EXPECT_EQ(static_cast<uint8_t>(host.midiOut[0].midiData[0]), 0xB0);
    EXPECT_EQ(host.midiOut[0].midiData[1], 120);
    host.midiOut.clear();
    SendEvents(p.get(), {NoteOn(0, 60), NoteOn(100, 61), NoteOn(300, 62), NoteOn(400, 63)});
    // Offset 0 is delivered at once; the others wait.
    EXPECT_EQ(synth->CountPendingMidi(), 3u);
    ProcessReplacing(p.get(), none, none, 256);
    // Every event that waits is rebased, not only the first.
    ASSERT_EQ(synth->CountPendingMidi(), 2u);
    EXPECT_EQ(synth->GetPendingMidi(0)->deltaFrames, 44);
    EXPECT_EQ(synth->GetPendingMidi(1)->deltaFrames, 144);
    // The two events of the first block came back through the module to the host.
    ASSERT_EQ(host.midiOut.size(), 2u);
    EXPECT_EQ(host.midiOut[1].midiData[1], 61);
    ProcessReplacing(p.get(), none, none, 256);
    EXPECT_EQ(synth->CountPendingMidi(), 0u);
    ASSERT_EQ(host.midiOut.size(), 4u);
    EXPECT_EQ(host.midiOut[3].midiData[1], 63);
    // Each goes back out at the frame of its block at which it came in.
    const int32_t frames[] = {0, 100, 44, 144};
    for (size_t i = 0; i < host.midiOut.size(); ++i)
    {
        const VstMidiEvent& e = host.midiOut[i];
        EXPECT_EQ(e.type, kVstMidiType);
        EXPECT_EQ(e.byteSize, 24);
        EXPECT_EQ(e.deltaFrames, frames[i]);
        EXPECT_EQ(static_cast<uint8_t>(e.midiData[0]), 0x90);
    }
}

// Five events in one block, in and out: the block's pointers run past the two the SDK's
// declaration shows, which a bounds-checking build (scripts/build --asan) takes for an overrun
// unless the tail is declared flexible.
TEST_F(ProcessTest, FiveEventsInOneBlockGoInAndComeBackOut)
{
    OpenedPlugin p(Plugin(Fixture("plugin/midi_thru.module")));
    ASSERT_TRUE(p);
    std::vector<std::vector<float>> none;
    ProcessReplacing(p.get(), none, none, 256); // the first block's All Sound Off
    host.midiOut.clear();
    SendEvents(p.get(),
               {NoteOn(0, 60), NoteOn(0, 61), NoteOn(0, 62), NoteOn(0, 63), NoteOn(0, 64)});
    ProcessReplacing(p.get(), none, none, 256);
    ASSERT_EQ(host.midiOut.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(host.midiOut[size_t(i)].midiData[1], 60 + i);
}

TEST_F(ProcessTest, OutgoingMidiCarriesTheChannelAndIsDroppedForAHostThatTakesNone)
{
    for (const int32_t takes : {1, -1})
    {
        host.takesMidi = takes;
        host.midiOut.clear();
        OpenedPlugin p(Plugin(Fixture("plugin/midi_thru.module")));
        ASSERT_TRUE(p);
        std::vector<std::vector<float>> none;
        ProcessReplacing(p.get(), none, none, 32); // the first block's All Sound Off
        host.midiOut.clear();
        MidiMessage message(0xB0, 3, 7, 100);
        VstSynth::HostRequest(Synth(p.get()), host_request::kMidiOut, &message);
        ProcessReplacing(p.get(), none, none, 32);
        if (takes == -1)
        {
            EXPECT_TRUE(host.midiOut.empty());
            continue;
        }
        ASSERT_EQ(host.midiOut.size(), 1u);
        EXPECT_EQ(static_cast<uint8_t>(host.midiOut[0].midiData[0]), 0xB2);
        EXPECT_EQ(host.midiOut[0].midiData[1], 7);
        EXPECT_EQ(host.midiOut[0].midiData[2], 100);
    }
}

TEST_F(ProcessTest, TimeInfoFeedsTheHostValuesOncePerChange)
{
    OpenedPlugin p(Plugin(Example("passthrough.module")));
    ASSERT_TRUE(p);
    CSynth* engine = Synth(p.get())->GetEngine();
    host.time.sampleRate = 48000.0;
    Listener tempo(engine, kHostTempo), numerator(engine, kHostTimeSigNumerator),
        denominator(engine, kHostTimeSigDenominator), playing(engine, kHostPlaying);
    std::vector<std::vector<float>> in(2, std::vector<float>(64)), out = in;
    ProcessReplacing(p.get(), in, out, 64);
    EXPECT_EQ(host.timeFilter, 0x2E03);
    EXPECT_DOUBLE_EQ(GetHostValue(kHostTempo), 120.0);
    EXPECT_FLOAT_EQ(engine->GetSampleRate(), 48000.0f);
    const size_t tempoCalls = tempo.order.size();
    for (int i = 0; i < 3; ++i)
        ProcessReplacing(p.get(), in, out, 64);
    EXPECT_EQ(tempo.order.size(), tempoCalls); // the same tempo every block: no news

    // 7/8: one notification each; the denominator is set first.
    std::vector<int> order;
    host.time.timeSigNumerator = 7;
    host.time.timeSigDenominator = 8;
    numerator.order.clear();
    denominator.order.clear();
    ProcessReplacing(p.get(), in, out, 64);
    EXPECT_EQ(numerator.order.size(), 1u);
    EXPECT_EQ(denominator.order.size(), 1u);
    EXPECT_DOUBLE_EQ(GetHostValue(kHostTimeSigNumerator), 7.0);
    EXPECT_DOUBLE_EQ(GetHostValue(kHostTimeSigDenominator), 8.0);

    // Playing without the transport-changed flag leaves the state as it was.
    host.time.flags |= kVstTransportPlaying;
    ProcessReplacing(p.get(), in, out, 64);
    EXPECT_TRUE(playing.order.empty());
    host.time.flags |= kVstTransportChanged;
    ProcessReplacing(p.get(), in, out, 64);
    EXPECT_EQ(playing.order.size(), 1u);
    host.time.flags &= ~(kVstTransportPlaying | kVstTransportChanged);
    host.time.flags |= kVstTransportChanged;
    ProcessReplacing(p.get(), in, out, 64);
    EXPECT_EQ(playing.order.size(), 2u);
}

TEST_F(ProcessTest, AHostWithoutTimeInfoChangesNothing)
{
    OpenedPlugin p(Plugin(Example("passthrough.module")));
    ASSERT_TRUE(p);
    CSynth* engine = Synth(p.get())->GetEngine();
    host.giveTimeInfo = false;
    const float rate = engine->GetSampleRate();
    std::vector<std::vector<float>> in(2, std::vector<float>(64, 0.25f)), out = in;
    ProcessReplacing(p.get(), in, out, 64);
    EXPECT_EQ(engine->GetSampleRate(), rate);
    EXPECT_EQ(out, in);
}
