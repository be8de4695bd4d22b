// The process's MIDI system: the plugin and the exported application install the system's MIDI
// ports (RtMidi) before their first engine is made, once per process. The ALSA sequencer is
// the transport unless the application setting "MIDI Over JACK" asks for JACK's MIDI ports. A
// system installed before (a test double) is kept. Nothing is opened here: the ports are read
// at the engine's first query.
#pragma once

#include "platform/midi/RtMidiSystem.h"

// The transport the application settings ask for.
RtMidiSystem::Transport MidiTransportFromSettings();
// Installs the RtMidi system of that transport unless a system is installed; answers the
// installed system. The RtMidi system is made once (the first call's transport holds) and
// lives as long as the process.
IMidiSystem* InstallProcessMidiSystem(RtMidiSystem::Transport transport);
IMidiSystem* InstallProcessMidiSystem();
