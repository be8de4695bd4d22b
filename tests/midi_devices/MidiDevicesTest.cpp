// The MIDI record, and real MIDI ports (RtMidi, and our own outputs on JACK): a peer process
// (Debian's Python with mido and python-rtmidi) plays into our input and listens to our output
// on a virtual port of the ALSA sequencer when one can be opened, else of a JACK server the
// test starts.
#include "tests/midi_devices/MidiPortFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace midiports;

TEST(MidiMessageRecord, ConstructorsStatusBytesAndPackedForm)
{
    struct Case
    {
        MidiMessage message;
        int status, channel;
        uint8_t statusByte;
        uint32_t packed;
    };
    const Case cases[] = {
        {MidiMessage::FromStatusByte(0x93, 60, 100), 0x90, 4, 0x93, 0x643C93},
        {MidiMessage::FromStatusByte(0xF8, 0, 0), 0xF0, 9, 0xF8, 0xF8},
        {MidiMessage::FromPacked(0x7F40B0), 0xB0, 1, 0xB0, 0x7F40B0},
        {MidiMessage::FromPacked(0xFF0000E2), 0xE0, 3, 0xE2, 0xE2}, // bits above 23 are dropped
        {MidiMessage(0xC0, 16, 5, 0), 0xC0, 16, 0xCF, 0x05CF},
        {MidiMessage(0x90, 0, 1, 2), 0x90, 0, 0x90, 0x020190}, // no channel: the bare status
        {MidiMessage(0xF0, 9, 0, 0), 0xF0, 9, 0xF8, 0xF8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Hex(&c.statusByte, 1));
        EXPECT_EQ(c.message.m_port, -1);
        EXPECT_EQ(c.message.m_status, c.status);
        EXPECT_EQ(c.message.m_channel, c.channel);
        EXPECT_EQ(c.message.GetStatusByte(), c.statusByte);
        EXPECT_EQ(c.message.GetPackedShortMessage(), c.packed);
    }
}

TEST(MidiMessageRecord, SysexIsTakenOverAndCopiedOnlyWhenItHasBytes)
{
    MidiMessage sysex(0x90, 1, 2, 3);
    auto bytes = std::make_unique<uint8_t[]>(3);
    bytes[0] = 0xF0, bytes[1] = 0x12, bytes[2] = 0xF7;
    const uint8_t* block = bytes.get();
    sysex.InitSysex(std::move(bytes), 3);
    EXPECT_EQ(sysex.GetSysEx(), block);
    EXPECT_EQ(sysex.m_status + sysex.m_channel + sysex.m_data1 + sysex.m_data2, 0);
    EXPECT_TRUE(sysex.IsSysex());
    EXPECT_EQ(WireHex(sysex), "F012F7");

    MidiMessage copy;
    copy.CopyFrom(sysex);
    EXPECT_NE(copy.GetSysEx(), block);
    EXPECT_EQ(WireHex(copy), "F012F7");

    MidiMessage empty;
    empty.InitSysex(nullptr, 5);
    MidiMessage zeroLength;
    zeroLength.InitSysex(std::make_unique<uint8_t[]>(1), 0);
    for (const MidiMessage* m : {&empty, &zeroLength})
    {
        MidiMessage c;
        c.CopyFrom(*m);
        EXPECT_EQ(c.GetSysEx(), nullptr);
        EXPECT_FALSE(c.IsSysex());
        EXPECT_EQ(WireHex(c), ""); // nothing a port would send
    }
}

// Our wire bytes for the records a device would build agree with mido's reading of them.
TEST(MidiMessageRecord, WireBytesAreTheMessagesMidoReads)
{
    for (const auto& [hex, parsed] : PeerMessages())
    {
        if (hex.size() > 200)
            continue;
        MidiMessage m = MessageFromHex(hex);
        EXPECT_EQ(WireHex(m), hex) << parsed;
    }
}

// ---- real ports ----

TEST(MidiPorts, WithoutASequencerTheAlsaSystemListsNothingAndThrowsNothing)
{
    if (AlsaSequencerOpens())
        GTEST_SKIP() << "the ALSA sequencer opens on this machine";
    RtMidiSystem alsa(RtMidiSystem::Transport::AlsaSequencer);
    EXPECT_EQ(alsa.GetInputCount(), 0);
    EXPECT_EQ(alsa.GetOutputCount(), 0);
    EXPECT_EQ(alsa.GetInputName(0), "");
    EXPECT_EQ(alsa.OpenOutput(0), nullptr);
}

TEST_F(MidiPortsOnTransport, EverythingThePeerPlaysArrivesIntact)
{
    auto peer = StartPeer("play", "peer-play");
    const int index = Install("peer-play", true);
    ASSERT_GE(index, 0);
    RecordingReceiver receiver;
    ASSERT_TRUE(OpenMidiInDevice(&receiver, index));
    ASSERT_TRUE(peer->WriteLine("go"));
    std::string line;
    ASSERT_TRUE(peer->ReadLine(&line) && line == "done") << line;

    const auto expected = PeerMessages();
    const std::vector<std::string> got = receiver.WaitFor(expected.size());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i].first) << expected[i].second;
    // The sysex of 3002 bytes came as one message.
    EXPECT_EQ(got.back().size(), 2u * 3002);
    DetachMidiInReceiver(&receiver);
}

TEST_F(MidiPortsOnTransport, EverythingWeSendReachesThePeer)
{
    auto peer = StartPeer("listen", "peer-listen");
    const int index = Install("peer-listen", false);
    ASSERT_GE(index, 0);
    ASSERT_TRUE(OpenMidiOutDevice(nullptr, index));
    const auto expected = PeerMessages();
    for (const auto& [hex, parsed] : expected)
    {
        MidiMessage m = MessageFromHex(hex);
        EXPECT_TRUE(SendMidiOutMessage(index, &m)) << parsed;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> got = StopListener(*peer);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i].first) << expected[i].second;
}

// Opening, closing and destroying ports while the peer floods notes leaves nothing racing
// (run under ThreadSanitizer by `scripts/test --tsan`).
TEST_F(MidiPortsOnTransport, OpenCloseAndDestroyWhileThePeerFloods)
{
    auto peer = StartPeer("flood", "peer-flood");
    const int index = Install("peer-flood", true);
    ASSERT_GE(index, 0);
    RecordingReceiver receiver;
    for (int round = 0; round < 10; ++round)
    {
        ASSERT_TRUE(OpenMidiInDevice(&receiver, index));
        ASSERT_TRUE(OpenMidiInDevice(&receiver, index)); // a reopen of an open slot
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (round % 2)
            DetachMidiInReceiver(&receiver);
        CloseAllMidiInDevices();
    }
    EXPECT_GT(receiver.Count(), 0u);
    const size_t after = receiver.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(receiver.Count(), after); // nothing after the close
    peer->CloseInput();
}

// Closing an output whose process cycle still has messages to hand on: the cycle is over before
// what it reads is freed, and the port goes on working after each reopen.
TEST_F(MidiPortsOnTransport, ClosingAnOutputWhileItsCycleSendsIsSafe)
{
    auto peer = StartPeer("listen", "peer-close");
    const int index = Install("peer-close", false);
    ASSERT_GE(index, 0);
    MidiMessage note = MidiMessage::FromStatusByte(0x90, 60, 100);
    for (int round = 0; round < 40; ++round)
    {
        ASSERT_TRUE(OpenMidiOutDevice(nullptr, index)) << round;
        for (int i = 0; i < 200; ++i)
            EXPECT_TRUE(SendMidiOutMessage(index, &note));
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CloseAllMidiOutDevices();
    }
    ASSERT_TRUE(OpenMidiOutDevice(nullptr, index));
    ASSERT_TRUE(SendMidiOutMessage(index, &note));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> got = StopListener(*peer);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "903C64");
}
} // namespace
