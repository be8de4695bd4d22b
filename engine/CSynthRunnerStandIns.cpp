// Stand-ins for two operations of the block runner that the device code calls: rebuilding the
// streams does nothing here, and releasing all voices does what the MIDI code relies on (once,
// until a voice starts again: every poly start point releases its voices).
#include "engine/CSynth.h"

#include "engine/EngineListeners.h"

void CSynth::RebuildStreams(bool /*releaseVoices*/) {}

bool CSynth::ReleaseAllVoices()
{
    if (m_pEngineState->m_voicesReleased)
        return false;
    EngineLock lock;
    for (IPolyStreamStartPoint* p : m_polyStreamStartPoints)
        p->ReleaseVoices();
    m_pEngineState->m_voicesReleased = true;
    return true;
}
