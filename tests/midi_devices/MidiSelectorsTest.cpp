// The MIDI device selectors on real ports: what the peer plays arrives intact through an input
// selector into the schematic (the sysex also as text), and an output selector with three of
// the peer's ports selected gives each port every message.
#include "components/midi/CInstMidiDeviceComponents.h"
#include "components/midi/CInstMidiSysex.h"
#include "engine/TimedEventScheduler.h"
#include "tests/host/HostTestSupport.h"
#include "tests/midi_devices/MidiPortFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using namespace midiports;
using namespace hosttest;

// Keeps the text at input 0 each time input 1 fires.
class TextSink : public CInst
{
  public:
    explicit TextSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kString, 0, 3);
        AppendInput(kTrigger, 0, 5);
    }
    void L2R_TriggerId(uint32_t stamp, int index) override
    {
        if (index == 1)
            texts.push_back(std::string(m_inputs[0]->R2L_GetString(stamp)));
    }
    std::vector<std::string> texts;
};

// The indices of the output ports whose names hold each of the given names.
std::vector<int> OutputIndices(const std::vector<std::string>& ports)
{
    std::vector<int> found;
    for (const std::string& port : ports)
        for (int i = 0; i < GetMidiOutDeviceCount(); ++i)
            if (std::string(GetMidiOutDeviceName(i).GetString()).find(port) != std::string::npos)
            {
                found.push_back(i);
                break;
            }
    return found;
}

using MidiSelectorsOnTransport = MidiPortsOnTransport;

TEST_F(MidiSelectorsOnTransport, InputSelectorBringsEverythingIntoTheSchematic)
{
    std::printf("transport: %s\n", m_transportName.c_str());
    auto peer = StartPeer("play", "peer-select");
    const int index = Install("peer-select", true);
    ASSERT_GE(index, 0);
    RunModeScope mode(kRunModePlugin); // no virtual entry: entry i is port i
    TestEngine t;
    auto* selector = Create<CInstMidiInputSelector>(t.root, CInstMidiInputSelector::kTypeId);
    auto* sink = Place(t.root, new MidiSink(t.root));
    auto* show = Create<CInstMidiSysexToString>(t.root, CInstMidiSysexToString::kTypeId);
    auto* texts = Place(t.root, new TextSink(t.root));
    Wire(t.root, selector, 0, sink, 0);
    Wire(t.root, selector, 0, show, 0);
    Wire(t.root, show, 0, texts, 0);
    Wire(t.root, show, 1, texts, 1);
    // The port opens last: from then on its messages reach the schematic on the scheduler's
    // thread, so the schematic is finished first.
    selector->ToggleOption(index);
    ASSERT_TRUE(selector->IsSelected(index));

    ASSERT_TRUE(peer->WriteLine("go"));
    std::string line;
    ASSERT_TRUE(peer->ReadLine(&line) && line == "done") << line;
    const auto expected = PeerMessages();
    std::vector<float> silence(256);
    float* outputs[] = {silence.data()};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline)
    {
        t.engine.ProcessBlock(nullptr, outputs, 256, 0, false, true);
        t.engine.GetScheduler()->DeliverDueTriggers();
        {
            EngineLock lock;
            if (sink->received.size() >= expected.size() && texts->texts.size() >= 2)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EngineLock lock;
    ASSERT_EQ(sink->received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(WireHex(sink->received[i]), expected[i].first) << expected[i].second;
    ASSERT_EQ(texts->texts.size(), 2u);
    EXPECT_EQ(texts->texts[0], "F07E7F0601F7");
    EXPECT_EQ(texts->texts[1], expected.back().first); // the long one, whole
}

TEST_F(MidiSelectorsOnTransport, OutputSelectorGivesEachPortEveryMessage)
{
    const std::vector<std::string> ports = {"peer-out-a", "peer-out-b", "peer-out-c"};
    std::vector<std::unique_ptr<SpawnedProcess>> peers;
    for (const std::string& port : ports)
        peers.push_back(StartPeer("listen", port));
    ASSERT_GE(Install(ports[0], false), 0);
    const std::vector<int> indices = OutputIndices(ports);
    ASSERT_EQ(indices.size(), 3u);
    RunModeScope mode(kRunModePlugin);
    TestEngine t;
    auto* selector = Create<CInstMidiOutputSelector>(t.root, CInstMidiOutputSelector::kTypeId);
    for (int i : indices)
        selector->ToggleOption(i);
    auto* source = Place(t.root, new MidiSource(t.root));
    Wire(t.root, source, 0, selector, 0);
    const auto expected = PeerMessages();
    for (const auto& [hex, parsed] : expected)
    {
        MidiMessage m = MessageFromHex(hex);
        source->Send(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (size_t p = 0; p < peers.size(); ++p)
    {
        ASSERT_TRUE(peers[p]->WriteLine("stop"));
        std::vector<std::string> got;
        std::string line;
        while (peers[p]->ReadLine(&line) && line != "end")
            got.push_back(line);
        ASSERT_EQ(got.size(), expected.size()) << ports[p];
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i].first) << ports[p] << " " << expected[i].second;
    }
}
} // namespace
