// The host's MIDI-out bridge (see CInstMidiVstOutput.h).
#include "components/host/CInstMidiVstOutput.h"

#include "engine/CSynth.h"
#include "resources/StringResources.h"

CInstMidiVstOutput::CInstMidiVstOutput(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInst(typeId, engine, parent, x, y)
{
}

CInstMidiVstOutput::~CInstMidiVstOutput()
{
    if (CSynth* engine = GetSynth())
        engine->ForgetMidiVstOutput(this);
}

// The product's own texts of this component are not among the library's resources: both
// answer the catalogue's name.
CString CInstMidiVstOutput::GetName()
{
    return LoadResourceString(31304);
}
CString CInstMidiVstOutput::GetHelp()
{
    return LoadResourceString(31304);
}

void CInstMidiVstOutput::L2R_MidiEvent(uint32_t, MidiMessage* message, int inIndex)
{
    if (inIndex != 0 || !message)
        return;
    if (CSynth* engine = GetSynth())
        engine->SendMidiToHost(message);
}
