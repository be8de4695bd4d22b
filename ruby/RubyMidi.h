// The native side of the Midi class that other code of the Ruby family uses: the sysex text
// forms and the conversions between MidiMessage and Midi objects (interpreter thread only).
#pragma once

#include "platform/mfc/CString.h"
#include "ruby/RubyValue.h"

#include <cstdint>
#include <memory>
#include <string>

struct MidiMessage;

// The bytes of a sysex text: "F0" is put in front and "F7" appended when missing (case
// ignored); under 4 characters gives no bytes (count 0, null). Each pair of characters is one
// byte read as hexadecimal; a pair that does not start with a digit repeats the previous byte
// (0 at first); a last odd character is ignored. The first byte is always F0, the last F7.
std::unique_ptr<uint8_t[]> ParseSysexHex(std::string text, int32_t* count);
// Two upper-case hexadecimal digits per byte, no separators.
CString SysexToHex(const uint8_t* bytes, int32_t count);
// A new Midi object of the class holding a copy of the message.
RubyValue MidiToRuby(const MidiMessage& message, RubyValue midiClass);
// The message of a Midi object (copied into *out); false for any other value.
bool RubyToMidi(RubyValue value, MidiMessage* out);
