// What the tests on real MIDI ports share: the peer (Debian's Python with mido and
// python-rtmidi, tests/fixtures/midi/peer.py), the wire form of a message, a receiver that
// records what an input slot hands over, and a fixture that picks the transport (the ALSA
// sequencer when one opens, else a JACK server it starts) and installs an RtMidi system once
// the peer's port exists. A header only.
#pragma once

#include "platform/midi/MidiDevices.h"
#include "platform/midi/MidiMessage.h"
#include "platform/midi/RtMidiSystem.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/JackServer.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace midiports
{
inline const std::string kPython = "/usr/bin/python3";
inline const std::string kPeer = KESTRUNE_FIXTURES + "/midi/peer.py";

inline std::string Hex(const unsigned char* bytes, size_t length)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < length; ++i)
    {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// A message as the wire carries it.
inline std::string WireHex(const MidiMessage& m)
{
    if (m.IsSysex())
        return Hex(m.GetSysEx(), static_cast<size_t>(m.m_sysExLength));
    unsigned char bytes[3];
    return Hex(bytes, static_cast<size_t>(ShortMidiMessageBytes(m, bytes)));
}

// The message whose wire bytes the hex text gives (a sysex when it starts with F0).
inline MidiMessage MessageFromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    MidiMessage m;
    if (bytes.empty())
        return m;
    if (bytes[0] == 0xF0)
    {
        auto block = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), block.get());
        m.InitSysex(std::move(block), static_cast<int32_t>(bytes.size()));
        return m;
    }
    return MidiMessage::FromStatusByte(bytes[0], bytes.size() > 1 ? bytes[1] : 0,
                                       bytes.size() > 2 ? bytes[2] : 0);
}

// What the peer plays, one line per message: the bytes and mido's reading of them.
inline std::vector<std::pair<std::string, std::string>> PeerMessages()
{
    std::vector<std::pair<std::string, std::string>> lines;
    for (const std::string& line :
         pythonoracle::Lines(pythonoracle::Run("midi/peer.py", {"expect"})))
    {
        const size_t space = line.find(' ');
        lines.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    return lines;
}

// Tells a listening peer to stop and gives back every line it printed before "end".
inline std::vector<std::string> StopListener(SpawnedProcess& peer)
{
    std::vector<std::string> got;
    if (!peer.WriteLine("stop"))
    {
        ADD_FAILURE() << "the peer no longer reads its input";
        return got;
    }
    std::string line;
    while (peer.ReadLine(&line) && line != "end")
        got.push_back(line);
    return got;
}

inline bool AlsaSequencerOpens()
{
    const auto probe = kestrune::RunChildProcess(
        kPython, {"-c", "import rtmidi; rtmidi.MidiIn(rtapi=rtmidi.API_LINUX_ALSA)"});
    return probe.outcome == kestrune::ChildOutcome::Exited && probe.exitCode == 0;
}

// What the input slot hands over, kept for the test thread.
class RecordingReceiver : public IMIDIInReceiver
{
  public:
    void OnMidiIn(int, MidiMessage* message) override
    {
        std::lock_guard lock(m_mutex);
        m_hex.push_back(WireHex(*message));
        m_arrived.notify_all();
    }
    std::vector<std::string> WaitFor(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, std::chrono::seconds(5), [&] { return m_hex.size() >= count; });
        return m_hex;
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_hex.size();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::string> m_hex;
};

class MidiPortsOnTransport : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (AlsaSequencerOpens())
        {
            m_transportName = "alsa";
            m_transport = RtMidiSystem::Transport::AlsaSequencer;
        }
        else
        {
            std::printf("MIDI ports over JACK: no ALSA sequencer can be opened here\n");
            m_server = std::make_unique<JackServer>(JackServer::NameFor("midi"));
            ASSERT_TRUE(m_server->IsUp()) << "jackd did not start";
            m_server->MakeDefault();
        }
    }
    void TearDown() override
    {
        CloseAllMidiInDevices();
        CloseAllMidiOutDevices();
        SetMidiSystem(nullptr);
    }

    std::unique_ptr<SpawnedProcess> StartPeer(const char* mode, const std::string& port)
    {
        auto peer = std::make_unique<SpawnedProcess>(
            std::vector<std::string>{kPython, kPeer, mode, m_transportName, port});
        std::string line;
        EXPECT_TRUE(peer->ReadLine(&line) && line == "ready") << line;
        return peer;
    }
    // A system made after the peer's port exists (names are read at the first query), and
    // the index of the port whose name holds `port`.
    int Install(const std::string& port, bool input)
    {
        m_system = std::make_unique<RtMidiSystem>(m_transport, "kestrune-test");
        SetMidiSystem(m_system.get());
        const int count = input ? GetMidiInDeviceCount() : GetMidiOutDeviceCount();
        for (int i = 0; i < count; ++i)
        {
            const CString name = input ? GetMidiInDeviceName(i) : GetMidiOutDeviceName(i);
            if (std::string(name.GetString()).find(port) != std::string::npos)
                return i;
        }
        return -1;
    }

    std::string m_transportName = "jack";
    RtMidiSystem::Transport m_transport = RtMidiSystem::Transport::Jack;
    std::unique_ptr<JackServer> m_server;
    std::unique_ptr<RtMidiSystem> m_system;
};
} // namespace midiports
