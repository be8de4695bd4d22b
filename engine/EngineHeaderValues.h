// What an exported plugin's header tells the engine that plays it, handed to that engine once,
// at its construction (CSynth(const EngineHeaderValues&)). The engine keeps the trigger limit
// in its engine state and passes the rest on to where they are read: the wavetable builder
// (code/asm/Wavetables), the code-buffer size of every compile (CSynthStreams) and the Ruby
// timeout, which the process's one Ruby interpreter reads from the application settings.
#pragma once

#include <cstdint>

struct EngineHeaderValues
{
    bool noWavetableFiles = false; // wavetables are built, no cache file read or written
    int32_t lastMaxCodeSize = 0;   // what every compile grows its code buffers to
    int32_t rubyTimeout = 0;       // as the setting "Ruby timeout"
    int32_t triggerLimitMode = 0;  // the engine state's trigger limit
};
