// The small MIDI primitives (see CInstMidiEvents.h).
#include "components/midi/CInstMidiEvents.h"

#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "platform/midi/MidiMessage.h"

#include <algorithm>

namespace
{
uint8_t AsByte(int value)
{
    return static_cast<uint8_t>(value & 0xFF);
}
bool IsNoteMessage(const MidiMessage* m)
{
    return m && (m->m_status == 0x80 || m->m_status == 0x90);
}
bool IsShortMessage(const MidiMessage* m)
{
    return m && m->m_status != 0 && !m->GetSysEx();
}
} // namespace

// ---- message builder ----

void CInstMidiEvent::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 4)
        return;
    const uint8_t status = AsByte(PullInt(0));
    const int channelIn = PullInt(1);
    const int data1 = PullInt(2);
    const int data2 = PullInt(3);
    if (status == 0xF0 || status == 0xF7)
        return;
    MidiMessage message;
    if (status >= 0xF1)
        message = MidiMessage::FromStatusByte(status, AsByte(data1), AsByte(data2));
    else
    {
        int channel = AsByte(channelIn);
        channel = channel == 0 ? 1 : std::min(channel, 16);
        message = MidiMessage(status & 0xF0, channel, AsByte(data1), AsByte(data2));
    }
    Send(0, &message, stamp);
}

// ---- timed note ----

CInstMidiNoteEvent::CInstMidiNoteEvent(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInstMidiBase(typeId, engine, parent, x, y)
{
    // A load makes the links without telling the inputs: the values are read once it ends.
    QueueForAfterLoad();
}

void CInstMidiNoteEvent::ReadInputs()
{
    m_noteChannel = IsInputLinked(0) ? PullInt(0) : 1;
    m_note = PullInt(1);
    m_velocity = PullInt(2);
    m_durationMs = PullInt(3);
}

void CInstMidiNoteEvent::ReLinkStreamInputs()
{
    ReadInputs();
}

void CInstMidiNoteEvent::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex >= 0 && inIndex <= 3)
    {
        ReadInputs();
        return;
    }
    if (inIndex != 4)
        return;
    MidiMessage on(0x90, AsByte(m_noteChannel), AsByte(m_note), AsByte(m_velocity));
    MidiMessage off(0x80, AsByte(m_noteChannel), AsByte(m_note), 0);
    Send(0, &on);
    // A duration of 0 (or less) sends both back to back; a longer one leaves the note off to
    // the scheduler, which delivers it the duration later.
    if (m_durationMs <= 0 || !Post(0, off, m_durationMs / 1000.0))
        Send(0, &off);
}

// ---- controller ----

CInstMidiCC::CInstMidiCC(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstMidiBase(typeId, engine, parent, x, y)
{
    // The controller number of a linked input 1 is read once the load has made the link.
    QueueForAfterLoad();
}

bool CInstMidiCC::DefersMidi(MidiMessage*, int)
{
    return true;
}

void CInstMidiCC::ReceiveMidi(MidiMessage* message, int inIndex)
{
    if (message && message->m_status == 0xB0 && message->m_data1 == m_controller)
        CInstMidiBase::ReceiveMidi(message, inIndex);
}

void CInstMidiCC::ReLinkStreamInputs()
{
    if (IsInputLinked(1))
        m_controller = PullInt(1);
}

void CInstMidiCC::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 1)
        m_controller = PullInt(1);
}

void CInstMidiCC::L2R_MidiEvent(uint32_t, MidiMessage* message, int)
{
    if (!message || message->m_status != 0xB0 || message->m_data1 != m_controller)
        return;
    if (SetIntIfChanged(message->m_data2, &m_value))
        Fire(0);
    Fire(1);
}

int CInstMidiCC::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_value : 0;
}

float CInstMidiCC::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 0 ? static_cast<float>(m_value) : 0.0f;
}

// ---- pitch bend ----

bool CInstMidiPitchBend::DefersMidi(MidiMessage*, int)
{
    return true;
}

void CInstMidiPitchBend::ReceiveMidi(MidiMessage* message, int inIndex)
{
    if (message && message->m_status == 0xE0)
        CInstMidiBase::ReceiveMidi(message, inIndex);
}

void CInstMidiPitchBend::L2R_MidiEvent(uint32_t, MidiMessage* message, int)
{
    if (!message || message->m_status != 0xE0)
        return;
    if (SetIntIfChanged((message->m_data2 << 7) | message->m_data1, &m_bend))
        Fire(0);
}

void CInstMidiPitchBend::InputUnlinked(int inIndex)
{
    if (inIndex == 0)
        m_bend = IsInputLinked(0) ? 8192 : 0;
}

int CInstMidiPitchBend::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_bend : 0;
}

float CInstMidiPitchBend::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 0 ? static_cast<float>(m_bend) : 0.0f;
}

// ---- channel pressure ----

bool CInstMidiAftertouch::DefersMidi(MidiMessage*, int)
{
    return true;
}

void CInstMidiAftertouch::ReceiveMidi(MidiMessage* message, int inIndex)
{
    if (message && message->m_status == 0xD0)
        CInstMidiBase::ReceiveMidi(message, inIndex);
}

void CInstMidiAftertouch::L2R_MidiEvent(uint32_t, MidiMessage* message, int)
{
    if (message && message->m_status == 0xD0 && SetIntIfChanged(message->m_data1, &m_pressure))
        Fire(0);
}

int CInstMidiAftertouch::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_pressure : 0;
}

float CInstMidiAftertouch::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 0 ? static_cast<float>(m_pressure) : 0.0f;
}

// ---- raw values ----

bool CInstMidiToInt::DefersMidi(MidiMessage*, int)
{
    return true;
}

void CInstMidiToInt::ReceiveMidi(MidiMessage* message, int inIndex)
{
    if (IsShortMessage(message))
        CInstMidiBase::ReceiveMidi(message, inIndex);
}

void CInstMidiToInt::L2R_MidiEvent(uint32_t, MidiMessage* message, int)
{
    if (!IsShortMessage(message))
        return;
    const bool system = message->m_status == 0xF0;
    m_values = {static_cast<int16_t>(system ? message->GetStatusByte() : message->m_status),
                static_cast<int16_t>(system ? 0 : message->m_channel),
                static_cast<int16_t>(message->m_data1), static_cast<int16_t>(message->m_data2)};
    for (int out = 0; out < 5; ++out)
        Fire(out);
}

int CInstMidiToInt::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex >= 0 && outIndex < 4 ? m_values[static_cast<size_t>(outIndex)] : 0;
}

float CInstMidiToInt::R2L_GetFloat(uint32_t stamp, int outIndex)
{
    return static_cast<float>(R2L_GetInt(stamp, outIndex));
}

// ---- last-note tracker ----

bool CInstMidiMono::DefersMidi(MidiMessage*, int)
{
    return true;
}

void CInstMidiMono::ReceiveMidi(MidiMessage* message, int inIndex)
{
    if (IsNoteMessage(message))
        CInstMidiBase::ReceiveMidi(message, inIndex);
}

bool CInstMidiMono::TriggersOnInput(int)
{
    return false;
}

void CInstMidiMono::L2R_MidiEvent(uint32_t, MidiMessage* message, int)
{
    if (!IsNoteMessage(message))
        return;
    const int note = message->m_data1;
    auto held = std::find(m_heldNotes.begin(), m_heldNotes.end(), note);
    if (message->m_status == 0x90 && message->m_data2 > 0)
    {
        if (held != m_heldNotes.end())
            return;
        m_heldNotes.push_back(note);
        m_current = note;
    }
    else
    {
        if (held == m_heldNotes.end())
            return;
        m_heldNotes.erase(held);
        if (!m_heldNotes.empty())
            m_current = m_heldNotes.back();
    }
    for (int out = 0; out < 3; ++out)
        Fire(out);
}

int CInstMidiMono::R2L_GetInt(uint32_t stamp, int outIndex)
{
    switch (outIndex)
    {
    case 0:
        return m_current;
    case 1:
        return static_cast<int>(m_heldNotes.size());
    case 2:
        return static_cast<int>(R2L_GetFloat(stamp, 2));
    default:
        return 0;
    }
}

float CInstMidiMono::R2L_GetFloat(uint32_t stamp, int outIndex)
{
    if (outIndex != 2)
        return static_cast<float>(R2L_GetInt(stamp, outIndex));
    CSynth* engine = GetSynth();
    const float halfRate = engine ? engine->GetSampleRate() / 2.0f : 22050.0f;
    return MidiNoteFrequency(m_current) / halfRate;
}

// ---- ports and filters ----

void CInstMidiPort::L2R_MidiEvent(uint32_t, MidiMessage* message, int)
{
    if (!message || message->GetSysEx() || message->m_sysExLength != 0)
        return;
    m_port = message->m_port;
    Fire(0);
}

int CInstMidiPort::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_port : 0;
}

void CInstMidiSetPort::L2R_MidiEvent(uint32_t, MidiMessage* message, int inIndex)
{
    if (!message || inIndex != 0 || !GetSynth())
        return;
    MidiMessage copy(*message);
    if (IsInputLinked(1))
        copy.m_port = static_cast<int16_t>(PullInt(1));
    Post(0, copy);
}

void CInstMidiFilterPort::L2R_MidiEvent(uint32_t, MidiMessage* message, int inIndex)
{
    if (message && inIndex == 0 && GetSynth() && message->m_port == PullInt(1))
        Post(0, *message);
}

void CInstMidiChannelFilter::L2R_MidiEvent(uint32_t stamp, MidiMessage* message, int inIndex)
{
    if (!message || inIndex != 0)
        return;
    if (message->m_channel == m_inputs[1]->R2L_GetInt(stamp))
        Send(0, message, stamp);
}

void CInstMidiNoteEqual::L2R_MidiEvent(uint32_t, MidiMessage* message, int inIndex)
{
    if (message && inIndex == 0 && GetSynth() && message->m_data1 == PullInt(1))
        Post(0, *message);
}

// ---- buffer ----

void CInstMidiBuffer::L2R_MidiEvent(uint32_t, MidiMessage* message, int inIndex)
{
    if (message && inIndex == 0)
        m_stored.push_back(
            {message->m_status, message->m_channel, message->m_data1, message->m_data2});
}

void CInstMidiBuffer::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 1)
    {
        std::vector<std::array<int32_t, 4>> stored;
        stored.swap(m_stored);
        for (const auto& r : stored)
        {
            MidiMessage message(r[0], r[1], r[2], r[3]);
            Send(0, &message);
        }
        Fire(1);
    }
    else if (inIndex == 2)
        m_stored.clear();
}
