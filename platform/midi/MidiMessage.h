// One MIDI message as it travels through a schematic: a port (or time) field, the status
// nibble, the channel (1..16, 0 for none), two data bytes and an optional system-exclusive
// block, which the message owns and copies with itself.
#pragma once

#include <cstdint>
#include <memory>

struct MidiMessage
{
    // All fields zero.
    MidiMessage() = default;
    // Port -1, no system-exclusive data.
    MidiMessage(int status, int channel, int data1, int data2);
    MidiMessage(const MidiMessage& other);
    MidiMessage& operator=(const MidiMessage& other);
    ~MidiMessage() = default;

    // Copies length bytes (nothing for a null block or a length of 0 or less).
    void SetSysEx(const uint8_t* data, int32_t length);
    const uint8_t* GetSysEx() const { return m_pSysEx.get(); }

    int16_t m_port = 0;
    uint8_t m_status = 0;
    uint8_t m_channel = 0;
    uint8_t m_data1 = 0;
    uint8_t m_data2 = 0;
    int32_t m_sysExLength = 0;

  private:
    std::unique_ptr<uint8_t[]> m_pSysEx;
};
