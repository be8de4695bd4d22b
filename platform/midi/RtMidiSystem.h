// The system's MIDI ports through RtMidi: the ALSA sequencer, or JACK's MIDI ports. RtMidi's
// own headers stay inside the .cpp file. Nothing is opened before the first query.
//
// Port names are read once, at the first query, and kept for the life of the system, as the
// device layer keeps its counts; a port is opened by its kept name, so a port that moved to
// another index since the first query is still found, and one that went away fails to open.
//
// Input: sysex, MIDI clock and active sensing are all passed on. A system-exclusive message
// arrives whole however long it is (the sequencer and JACK hand it over complete), as one
// message holding every byte from 0xF0 to 0xF7. Messages reach the sink on RtMidi's thread (or
// JACK's process thread), which only builds the record and calls the sink.
//
// A system that cannot reach its transport (no sequencer device, no JACK server) lists no
// ports and throws nothing.
#pragma once

#include "platform/midi/MidiDevices.h"

#include <mutex>
#include <string>
#include <vector>

class RtMidiSystem : public IMidiSystem
{
  public:
    enum class Transport
    {
        AlsaSequencer,
        Jack
    };
    explicit RtMidiSystem(Transport transport, std::string clientName = "Kestrune");

    int GetInputCount() override;
    int GetOutputCount() override;
    CString GetInputName(int index) override;
    CString GetOutputName(int index) override;
    std::unique_ptr<IMidiInPort> OpenInput(int index, IMidiInSink* sink) override;
    std::unique_ptr<IMidiOutPort> OpenOutput(int index) override;

    Transport GetTransport() const { return m_transport; }

  private:
    void ReadNamesOnce();

    const Transport m_transport;
    const std::string m_clientName;
    std::mutex m_mutex;
    bool m_namesRead = false;
    std::vector<std::string> m_inputNames;
    std::vector<std::string> m_outputNames;
};

// The bytes of a short message as they go on the wire: its length follows from the status
// byte (three for channel messages but program change and channel pressure, two for those and
// for MTC quarter frames and song select, three for song position, one for the other system
// bytes). A record with no status sends nothing (answers 0).
int ShortMidiMessageBytes(const struct MidiMessage& message, unsigned char bytes[3]);
