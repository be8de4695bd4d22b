// The host's MIDI bridges as the engine creates them in its root module: a message from the
// host posted through the MIDI input bridge comes out of its output 0 when the scheduler
// reaches it (the next block); what reaches the MIDI output bridge goes to the host callback
// as request 1 in the plugin's run mode only. Each bridge tells the engine when it goes.
#include "components/host/CInstMidiVstInput.h"
#include "components/host/CInstMidiVstOutput.h"
#include "engine/CInstOutput.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hosttest;

namespace
{
// The engine's bridge of that type in its root module, the last one created.
template <class T> T* LastOfType(CInstCustom* root)
{
    T* found = nullptr;
    for (int i = 0; i < root->m_pContents->GetComponentCount(); ++i)
        if (auto* c = dynamic_cast<T*>(root->m_pContents->GetComponent(i)))
            found = c;
    return found;
}

void RunEmptyBlock(CSynth& engine, int frames = 32)
{
    std::vector<float> silence(static_cast<size_t>(frames));
    float* outputs[] = {silence.data()};
    engine.ProcessBlock(nullptr, outputs, frames, 0, false, true);
}

const MidiMessage kMessages[] = {
    MidiMessage(0x90, 1, 60, 100), // note on
    MidiMessage(0x80, 16, 60, 0),  // note off, the last channel
    MidiMessage(0xB0, 3, 7, 127),  // a controller
    MidiMessage(0xE0, 2, 0, 64),   // pitch bend
};

TEST(MidiBridges, HostMidiPostedThroughTheInputBridgeLeavesItsOutputAtTheNextBlock)
{
    TestEngine t;
    t.engine.RebuildStreams(true);
    t.engine.CreateMidiVstInput();
    ASSERT_TRUE(t.engine.HasMidiVstInput());
    auto* bridge = LastOfType<CInstMidiVstInput>(t.root);
    ASSERT_NE(bridge, nullptr);
    auto* sink = Place(t.root, new MidiSink(t.root));
    Wire(t.root, bridge, 0, sink, 0);

    for (MidiMessage message : kMessages)
        t.engine.SendMidiToModules(&message);
    {
        EngineLock lock;                     // the scheduler's clock thread delivers under it
        EXPECT_TRUE(sink->received.empty()); // queued, not delivered on the host's call
    }
    RunEmptyBlock(t.engine);
    ASSERT_EQ(sink->received.size(), std::size(kMessages));
    for (size_t i = 0; i < std::size(kMessages); ++i)
        EXPECT_TRUE(SameMessage(sink->received[i], kMessages[i])) << "message " << i;
}

TEST(MidiBridges, SchematicMidiReachesTheHostCallbackOnlyInThePluginRunMode)
{
    struct Case
    {
        int runMode;
        bool reachesHost;
    };
    for (const Case& c : {Case{kRunModePlugin, true}, Case{kRunModeEditor, false},
                          Case{kRunModeApplication, false}, Case{kRunModeFLStudio, false}})
    {
        RunModeScope mode(c.runMode);
        TestEngine t;
        RecordingHost host;
        host.Attach(t.engine);
        t.engine.CreateMidiVstOutput();
        ASSERT_TRUE(t.engine.HasMidiVstOutput());
        auto* bridge = LastOfType<CInstMidiVstOutput>(t.root);
        auto* source = Place(t.root, new MidiSource(t.root));
        Wire(t.root, source, 0, bridge, 0);
        for (const MidiMessage& message : kMessages)
            source->Send(message);
        if (!c.reachesHost)
        {
            EXPECT_TRUE(host.calls.empty()) << "run mode " << c.runMode;
            continue;
        }
        ASSERT_EQ(host.calls.size(), std::size(kMessages));
        for (size_t i = 0; i < std::size(kMessages); ++i)
        {
            EXPECT_FALSE(host.calls[i].fl);
            EXPECT_EQ(host.calls[i].code, host_request::kMidiOut);
            EXPECT_TRUE(SameMessage(host.calls[i].midi, kMessages[i])) << "message " << i;
        }
    }
}

TEST(MidiBridges, HostMidiGoesThroughTheSchematicBackToTheHost)
{
    TestEngine t;
    RecordingHost host;
    host.Attach(t.engine);
    t.engine.RebuildStreams(true);
    t.engine.CreateMidiVstInput();
    t.engine.CreateMidiVstOutput();
    Wire(t.root, LastOfType<CInstMidiVstInput>(t.root), 0, LastOfType<CInstMidiVstOutput>(t.root),
         0);
    MidiMessage note(0x90, 5, 64, 90);
    t.engine.SendMidiToModules(&note);
    RunEmptyBlock(t.engine);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].code, host_request::kMidiOut);
    EXPECT_TRUE(SameMessage(host.calls[0].midi, note));
}

TEST(MidiBridges, ABridgeThatGoesTellsTheEngine)
{
    TestEngine t;
    t.engine.CreateMidiVstInput();
    t.engine.CreateMidiVstOutput();
    auto* in = LastOfType<CInstMidiVstInput>(t.root);
    auto* out = LastOfType<CInstMidiVstOutput>(t.root);

    // A second bridge of the same type, not the engine's, leaves the engine's bridge alone.
    auto* other = Create<CInstMidiVstInput>(t.root, CInstMidiVstInput::kTypeId);
    t.root->m_pContents->RemoveComponent(other);
    delete other;
    EXPECT_TRUE(t.engine.HasMidiVstInput());

    t.root->m_pContents->RemoveComponent(in);
    delete in;
    EXPECT_FALSE(t.engine.HasMidiVstInput());
    MidiMessage note(0x90, 1, 60, 1);
    t.engine.SendMidiToModules(&note); // no bridge: nowhere to go
    t.root->m_pContents->RemoveComponent(out);
    delete out;
    EXPECT_FALSE(t.engine.HasMidiVstOutput());
}

TEST(MidiBridges, WithoutAnEngineTheBridgesDoNothing)
{
    CInstMidiVstInput in(CInstMidiVstInput::kTypeId, nullptr, nullptr, 0, 0);
    CInstMidiVstOutput out(CInstMidiVstOutput::kTypeId, nullptr, nullptr, 0, 0);
    MidiMessage note(0x90, 1, 60, 1);
    in.PostMidi(&note);
    in.PostMidi(nullptr);
    out.L2R_MidiEvent(1, &note, 0);
    out.L2R_MidiEvent(1, nullptr, 0);
}
} // namespace
