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

// A format 0 file of the channel events (sorted by frame here; other messages are left out),
// timed so that one tick lasts one sample at `sampleRate`: at 120 beats per minute (the
// tempo an offline host reports) with sampleRate / 2 ticks a quarter note where that is a
// whole number that fits the header (rates up to 65534 Hz); otherwise the tempo that makes a
// tick one sample with at most 32767 ticks a quarter; for a rate that has neither (no usual
// one) ticks of at most half a sample, each event at the tick nearest its time. Reading the
// file back at the same rate gives the same frames. WriteMidiFile throws FileAccessError
// (platform/files/WholeFile.h).
std::vector<uint8_t> EncodeMidiFile(const std::vector<TimedMidiEvent>& events, double sampleRate);
void WriteMidiFile(const std::string& path, const std::vector<TimedMidiEvent>& events,
                   double sampleRate);
} // namespace kestrune
