// The shared helpers of the MIDI components (see CInstMidiBase.h).
#include "components/midi/CInstMidiBase.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "engine/CTimedEventBase.h"
#include "platform/midi/MidiMessage.h"

#include <array>
#include <cmath>

CString CInstMidiBase::GetName()
{
    return m_pSymbol ? m_pSymbol->GetName() : CString();
}

CString CInstMidiBase::GetHelp()
{
    return GetName();
}

bool CInstMidiBase::IsInputLinked(int index) const
{
    return index >= 0 && index < GetInputCount() &&
           m_inputs[static_cast<size_t>(index)]->GetLinkCount() > 0;
}

int CInstMidiBase::PullInt(int index)
{
    if (index < 0 || index >= GetInputCount())
        return 0;
    return m_inputs[static_cast<size_t>(index)]->R2L_GetInt(NewStamp());
}

float CInstMidiBase::PullFloat(int index)
{
    if (index < 0 || index >= GetInputCount())
        return 0.0f;
    return m_inputs[static_cast<size_t>(index)]->R2L_GetFloat(NewStamp());
}

bool CInstMidiBase::PullBoolean(int index)
{
    if (index < 0 || index >= GetInputCount())
        return false;
    return m_inputs[static_cast<size_t>(index)]->R2L_GetBoolean(NewStamp());
}

CString CInstMidiBase::PullString(int index)
{
    if (index < 0 || index >= GetInputCount())
        return CString();
    return m_inputs[static_cast<size_t>(index)]->R2L_GetString(NewStamp());
}

void CInstMidiBase::Fire(int output)
{
    Fire(output, NewStamp());
}

void CInstMidiBase::Fire(int output, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(output))
        out->L2R_TriggerId(stamp);
}

void CInstMidiBase::Send(int output, MidiMessage* message)
{
    Send(output, message, NewStamp());
}

void CInstMidiBase::Send(int output, MidiMessage* message, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(output))
        out->L2R_MidiEvent(stamp, message);
}

bool CInstMidiBase::Post(int output, const MidiMessage& message, double delay)
{
    return PostMidiToOutput(this, output, message, delay);
}

bool PostMidiToOutput(CInst* component, int output, const MidiMessage& message, double delay)
{
    CSynth* engine = component->GetSynth();
    CInstOutput* out = component->GetOutput(output);
    if (!engine || !out)
        return false;
    auto* event = new CTimedEventMIDI(message, 0, engine->GetSchedulerTime() + delay, nullptr);
    event->m_pTargetOutput = out;
    engine->PostTimedEvent(event);
    return true;
}

float MidiNoteFrequency(int note)
{
    static const std::array<float, 128> table = []
    {
        std::array<float, 128> t{};
        for (int n = 0; n < 128; ++n)
            t[static_cast<size_t>(n)] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
        return t;
    }();
    return note >= 0 && note < 128 ? table[static_cast<size_t>(note)] : 0.0f;
}
