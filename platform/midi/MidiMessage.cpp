// The MIDI message record: construction and copying with its system-exclusive block.
#include "platform/midi/MidiMessage.h"

#include "platform/text/StringUtils.h"

#include <cstring>
#include <string>

MidiMessage::MidiMessage(int status, int channel, int data1, int data2)
    : m_port(-1), m_status(static_cast<uint8_t>(status)), m_channel(static_cast<uint8_t>(channel)),
      m_data1(static_cast<uint8_t>(data1)), m_data2(static_cast<uint8_t>(data2))
{
}

MidiMessage MidiMessage::FromStatusByte(int statusByte, int data1, int data2)
{
    return MidiMessage(statusByte & 0xF0, (statusByte & 0x0F) + 1, data1, data2);
}

MidiMessage MidiMessage::FromPacked(uint32_t packed)
{
    return FromStatusByte(static_cast<int>(packed & 0xFF), static_cast<int>((packed >> 8) & 0xFF),
                          static_cast<int>((packed >> 16) & 0xFF));
}

uint8_t MidiMessage::GetStatusByte() const
{
    return m_channel ? static_cast<uint8_t>(m_status | ((m_channel - 1) & 0x0F)) : m_status;
}

uint32_t MidiMessage::GetPackedShortMessage() const
{
    return GetStatusByte() | static_cast<uint32_t>(m_data1) << 8 |
           static_cast<uint32_t>(m_data2) << 16;
}

void MidiMessage::InitSysex(std::unique_ptr<uint8_t[]> data, int32_t length)
{
    m_status = m_channel = m_data1 = m_data2 = 0;
    if (!data || length <= 0)
    {
        m_pSysEx.reset();
        m_sysExLength = 0;
        return;
    }
    m_pSysEx = std::move(data);
    m_sysExLength = length;
}

MidiMessage::MidiMessage(const MidiMessage& other)
    : m_port(other.m_port), m_status(other.m_status), m_channel(other.m_channel),
      m_data1(other.m_data1), m_data2(other.m_data2)
{
    SetSysEx(other.m_pSysEx.get(), other.m_sysExLength);
}

MidiMessage& MidiMessage::operator=(const MidiMessage& other)
{
    if (this != &other)
    {
        m_port = other.m_port;
        m_status = other.m_status;
        m_channel = other.m_channel;
        m_data1 = other.m_data1;
        m_data2 = other.m_data2;
        SetSysEx(other.m_pSysEx.get(), other.m_sysExLength);
    }
    return *this;
}

void MidiMessage::SetSysEx(const uint8_t* data, int32_t length)
{
    if (!data || length <= 0)
    {
        m_pSysEx.reset();
        m_sysExLength = 0;
        return;
    }
    auto copy = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
    std::memcpy(copy.get(), data, static_cast<size_t>(length));
    m_pSysEx = std::move(copy);
    m_sysExLength = length;
}

CString SysexToText(const uint8_t* data, int32_t length)
{
    std::string text;
    if (data && length > 0)
        AppendHexBytes(text, data, static_cast<size_t>(length));
    return CString(text.c_str());
}
