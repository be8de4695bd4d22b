// The host's MIDI-in bridge (see CInstMidiVstInput.h).
#include "components/host/CInstMidiVstInput.h"

#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/CTimedEventBase.h"
#include "resources/StringResources.h"

CInstMidiVstInput::CInstMidiVstInput(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInst(typeId, engine, parent, x, y)
{
}

CInstMidiVstInput::~CInstMidiVstInput()
{
    if (CSynth* engine = GetSynth())
        engine->ForgetMidiVstInput(this);
}

// The product's own texts of this component are not among the library's resources: both
// answer the catalogue's name.
CString CInstMidiVstInput::GetName()
{
    return LoadResourceString(30001);
}
CString CInstMidiVstInput::GetHelp()
{
    return LoadResourceString(30001);
}

void CInstMidiVstInput::PostMidi(MidiMessage* message)
{
    CSynth* engine = GetSynth();
    CInstOutput* output = GetOutput(0);
    if (!engine || !output || !message)
        return;
    auto* event = new CTimedEventMIDI(*message, 0, engine->GetSchedulerTime(), nullptr);
    event->m_pTargetOutput = output;
    engine->PostTimedEvent(event);
}
