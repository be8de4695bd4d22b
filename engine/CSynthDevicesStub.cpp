// Stand-ins for the device tables' share of the engine's construction and destruction (MIDI
// device tables; detaching from MIDI inputs and closing the audio devices), until the device
// code's own ones replace this file.
#include "engine/CSynth.h"

void CSynth::InitMidiTables() {}
void CSynth::ReleaseDevices() {}
