// One short MIDI message at a sample position: what a MIDI file reader produces and what an
// offline plugin host delivers into (or collects from) a plugin's blocks.
#pragma once

#include <cstdint>

namespace kestrune
{
struct TimedMidiEvent
{
    int64_t frame = 0;    // samples from the start of the render
    uint8_t data[3] = {}; // status byte, then up to two data bytes
    uint8_t size = 0;     // bytes used in data (1..3)
};
} // namespace kestrune
