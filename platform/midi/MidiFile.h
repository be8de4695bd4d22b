// Standard MIDI Files (format 0 and 1, division in ticks per quarter note) as channel events at
// sample positions: the tracks are merged, tempo changes (from any track) form the tempo map
// that turns ticks into time, running status is followed, system-exclusive and meta events
// other than tempo are skipped. Every length is checked against the bytes really there.
#pragma once

#include "platform/midi/TimedMidiEvent.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune
{
class MidiFileError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

struct MidiFileContents
{
    int32_t format = 0;
    int32_t trackCount = 0;
    int32_t ticksPerQuarter = 0;
    // Channel events (status 0x80..0xEF), sorted by frame; at one tick, earlier tracks first,
    // then file order.
    std::vector<TimedMidiEvent> events;
    // The frame of the file's last event (end-of-track included).
    int64_t lengthFrames = 0;
};

// Throws MidiFileError with the file name and the reason; SMPTE division and format 2 are
// refused.
MidiFileContents ReadMidiFile(const std::string& path, double sampleRate);
MidiFileContents ParseMidiFile(const uint8_t* data, size_t size, double sampleRate);
} // namespace kestrune
