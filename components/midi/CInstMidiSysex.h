// System-exclusive messages as text: 505 writes each received message's bytes as two
// upper-case hexadecimal digits apiece, run together; 506 frames a text with F0 ... F7 and
// sends it as a message. A pair of characters that is not two hexadecimal digits reads as the
// byte 0, so a malformed text still gives a message of the expected length and nothing
// undefined reaches a device.
#pragma once

#include "components/midi/CInstMidiBase.h"
#include "platform/midi/MidiMessage.h"

#include <cstdint>
#include <string>
#include <vector>

// The text of a byte string is SysexToText (platform/midi/MidiMessage.h).
// The bytes the text frames to; empty when the framed text is shorter than 4 characters.
std::vector<uint8_t> TextToSysex(const std::string& text);

class CInstMidiSysexToString : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 505;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiSysexToString"; }
    bool DefersMidi(MidiMessage* message, int inIndex) override;
    void ReceiveMidi(MidiMessage* message, int inIndex) override;
    void L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;

    CString m_text;
};

class CInstMidiStringToSysex : public CInstMidiBase
{
  public:
    static constexpr int kTypeId = 506;
    using CInstMidiBase::CInstMidiBase;
    const char* GetRuntimeClassName() const override { return "CInstMidiStringToSysex"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};
