// The MIDI device components over the test double of the system's ports: claims by index
// (a second claim of a held entry fails and reports -1), an unlinked index releases, the
// option selectors refuse held devices, the multiple output selector sends to every selected
// device lowest index first, the lists count each direction, and input reaches the schematic
// as a timed event.
#include "components/midi/CInstMidiDeviceComponents.h"
#include "tests/engine_devices/DeviceDoubles.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

using namespace miditest;

namespace
{
void RunBlock(CSynth& engine)
{
    std::vector<float> silence(64);
    float* outputs[] = {silence.data()};
    engine.ProcessBlock(nullptr, outputs, 64, 0, false, true);
}

TEST(MidiIndexSelectors, OneListenerPerEntry)
{
    hosttest::RunModeScope mode(2);
    FakeMidiSystem system({"In A", "In B"}, {"Out A"});
    TestEngine t;
    auto* first = Create<CInstMidiInSelect>(t.root, CInstMidiInSelect::kTypeId);
    auto* second = Create<CInstMidiInSelect>(t.root, CInstMidiInSelect::kTypeId);
    EXPECT_EQ(first->m_deviceIndex, -1);
    Inputs a(t.root, first), b(t.root, second);
    auto* indexA = a.At(0, kInt);
    auto* indexB = b.At(0, kInt);
    auto* failed = Place(t.root, new TestSink(t.root, kTrigger));
    Wire(t.root, second, 2, failed, 0);
    indexA->i = 1;
    indexA->Fire();
    EXPECT_EQ(first->R2L_GetInt(0, 1), 1);
    indexB->i = 1;
    indexB->Fire();
    EXPECT_EQ(second->R2L_GetInt(0, 1), -1);
    EXPECT_EQ(failed->triggers, 1);
    // Out of range is no failure; it only drops the claim.
    indexB->i = 100;
    indexB->Fire();
    EXPECT_EQ(second->m_deviceIndex, -1);
    EXPECT_EQ(failed->triggers, 1);
    // Input reaches the schematic as a timed event.
    auto* sink = Place(t.root, new MidiSink(t.root));
    Wire(t.root, first, 0, sink, 0);
    ASSERT_TRUE(system.Inject(1, MidiMessage(0x90, 1, 60, 100)));
    EXPECT_TRUE(sink->received.empty());
    RunBlock(t.engine);
    ASSERT_EQ(sink->received.size(), 1u);
    EXPECT_TRUE(SameMessage(sink->received[0], MidiMessage(0x90, 1, 60, 100)));
    // An unlinked index releases the device and reports -1.
    CLink* link = indexA->m_outputs[0]->m_links[0];
    link->Disconnect(false);
    delete link;
    first->L2R_TriggerId(first->NewStamp(), 0);
    EXPECT_EQ(first->m_deviceIndex, -1);
    EXPECT_TRUE(t.engine.IsMidiInDeviceFree(1));
}

TEST(MidiOptionSelectors, WithoutPortsBothSayThereAreNoDevices)
{
    FakeMidiSystem system({}, {});
    TestEngine t;
    auto* inputs = Create<CInstMidiInputSelector>(t.root, CInstMidiInputSelector::kTypeId);
    auto* outputs = Create<CInstMidiOutputSelector>(t.root, CInstMidiOutputSelector::kTypeId);
    EXPECT_EQ(inputs->GetEmptyText(), CString("<no devices>"));
    EXPECT_EQ(outputs->GetEmptyText(), CString("<no devices>"));
}

TEST(MidiOptionSelectors, HeldDevicesAreRefusedAndOutputGoesLowestIndexFirst)
{
    hosttest::RunModeScope mode(2);
    FakeMidiSystem system({"In A"}, {"Out A", "Out B", "Out C"});
    TestEngine t;
    auto* holder = Create<CInstMidiInSelect>(t.root, CInstMidiInSelect::kTypeId);
    Inputs h(t.root, holder);
    h.Int(0, 0);
    holder->ReLinkStreamInputs();
    ASSERT_EQ(holder->m_deviceIndex, 0);
    auto* inputs = Create<CInstMidiInputSelector>(t.root, CInstMidiInputSelector::kTypeId);
    inputs->ToggleOption(0);
    EXPECT_FALSE(inputs->IsSelected(0));

    auto* outputs = Create<CInstMidiOutputSelector>(t.root, CInstMidiOutputSelector::kTypeId);
    for (int i : {2, 0, 1})
        outputs->ToggleOption(i);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(outputs->IsSelected(i));
    auto* source = Place(t.root, new MidiSource(t.root));
    Wire(t.root, source, 0, outputs, 0);
    source->Send(MidiMessage(0x90, 1, 60, 100));
    source->Send(MidiMessage(0x80, 1, 60, 0));
    const std::vector<SentMidi> sent = system.Sent();
    ASSERT_EQ(sent.size(), 6u);
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ(sent[i].port, static_cast<int>(i % 3));
        EXPECT_EQ(sent[i].status, i < 3 ? 0x90 : 0x80);
    }
    // A click on a selected device gives it back.
    outputs->ToggleOption(1);
    EXPECT_FALSE(outputs->IsSelected(1));
    EXPECT_TRUE(t.engine.IsMidiOutDeviceFree(1));

    auto* inList = Create<CInstMidiInDevices>(t.root, CInstMidiInDevices::kTypeId);
    auto* outList = Create<CInstMidiOutDevices>(t.root, CInstMidiOutDevices::kTypeId);
    EXPECT_EQ(inList->R2L_GetInt(0, 0), 1);
    EXPECT_EQ(outList->R2L_GetInt(0, 0), 3);
    EXPECT_EQ(*outList->R2L_GetIntArray(0, 2), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(*inList->R2L_GetIntArray(0, 2), (std::vector<int32_t>{0}));
    auto* flagsChanged = Place(t.root, new TestSink(t.root, kIntArray));
    Wire(t.root, outList, 2, flagsChanged, 0);
    outputs->ToggleOption(0);
    EXPECT_EQ(*outList->R2L_GetIntArray(0, 2), (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(flagsChanged->triggers, 1);

    // The index twin sends to its entry.
    auto* out = Create<CInstMidiOutSelect>(t.root, CInstMidiOutSelect::kTypeId);
    Inputs o(t.root, out);
    o.Int(1, 1);
    out->ReLinkStreamInputs();
    EXPECT_EQ(out->R2L_GetInt(0, 0), 1);
    MidiMessage cc(0xB0, 2, 7, 1);
    out->L2R_MidiEvent(0, &cc, 0);
    ASSERT_EQ(system.Sent().size(), 7u);
    EXPECT_EQ(system.Sent().back().port, 1);
}
} // namespace
