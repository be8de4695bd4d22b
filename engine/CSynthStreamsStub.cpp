// Stand-ins for the stream runner's share of the engine's construction and destruction (main
// sound process, code buffers, first rebuild), until the runner's own ones replace this file.
#include "engine/CSynth.h"

void CSynth::InitStreams() {}
void CSynth::ReleaseStreams() {}
