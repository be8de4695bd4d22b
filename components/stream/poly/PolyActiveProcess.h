// The sound process whose data memory the poly code is compiled against: the active output's
// (a device) or, without one, the engine's main process.
#pragma once

class CSoundProcess;
class CSynth;

CSoundProcess* ActiveProcess(CSynth& engine);
