// The MIDI family: message, device, text, voice-allocation and pitch components.
#include "components/midi/CInstFPController.h"
#include "components/midi/CInstFloatPitchToFreq.h"
#include "components/midi/CInstMidiDeviceComponents.h"
#include "components/midi/CInstMidiEvents.h"
#include "components/midi/CInstMidiSysex.h"
#include "components/midi/CInstMidiToVoices.h"
#include "engine/ComponentFactory.h"

void RegisterMidiFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiEvent);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiNoteEvent);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiCC);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiPitchBend);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiAftertouch);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiToInt);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiMono);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiPort);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiSetPort);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiFilterPort);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiChannelFilter);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiNoteEqual);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiBuffer);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiSysexToString);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiStringToSysex);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatPitchToFreq);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiToVoices);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiToMultiVoice);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiInDevices);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiOutDevices);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiInputSelector);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiOutputSelector);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiInSelect);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiOutSelect);
    KESTRUNE_REGISTER_CLASS(registry, CInstFPController);
}
