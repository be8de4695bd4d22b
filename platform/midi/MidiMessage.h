// One MIDI message as it travels through a schematic: a port (or time) field, the status
// nibble, the channel (1..16, 0 for none), two data bytes and an optional system-exclusive
// block, which the message owns and copies with itself.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <memory>

struct MidiMessage
{
    // All fields zero.
    MidiMessage() = default;
    // Port -1, no system-exclusive data; status and channel as they stand.
    MidiMessage(int status, int channel, int data1, int data2);
    // From a status byte: status = byte & 0xF0, channel = low nibble + 1 (so a system byte
    // 0xF8 keeps its low nibble in the channel and reads back whole).
    static MidiMessage FromStatusByte(int statusByte, int data1, int data2);
    // From the packed short form: status byte in bits 0-7, data1 in 8-15, data2 in 16-23.
    static MidiMessage FromPacked(uint32_t packed);
    MidiMessage(const MidiMessage& other);
    MidiMessage& operator=(const MidiMessage& other);
    ~MidiMessage() = default;

    // Copies length bytes (nothing for a null block or a length of 0 or less).
    void SetSysEx(const uint8_t* data, int32_t length);
    const uint8_t* GetSysEx() const { return m_pSysEx.get(); }
    // A system-exclusive message: status, channel and data bytes 0; takes over the block,
    // which holds the whole byte string with its leading 0xF0 and closing 0xF7.
    void InitSysex(std::unique_ptr<uint8_t[]> data, int32_t length);
    // Every field; the block only when the source has one of a non-zero length.
    void CopyFrom(const MidiMessage& other) { *this = other; }

    // status | (channel - 1), or the bare status for channel 0.
    uint8_t GetStatusByte() const;
    // The status byte | data1 << 8 | data2 << 16.
    uint32_t GetPackedShortMessage() const;
    bool IsSysex() const { return m_status == 0 && m_pSysEx && m_sysExLength > 0; }

    int16_t m_port = 0;
    uint8_t m_status = 0;
    uint8_t m_channel = 0;
    uint8_t m_data1 = 0;
    uint8_t m_data2 = 0;
    int32_t m_sysExLength = 0;

  private:
    std::unique_ptr<uint8_t[]> m_pSysEx;
};

// The text of a system-exclusive byte string: two upper-case hexadecimal digits per byte, run
// together; empty for a null block or a length of 0 or less.
CString SysexToText(const uint8_t* data, int32_t length);
