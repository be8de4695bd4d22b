// The process's MIDI system (see ProcessMidiSystem.h).
#include "platform/midi/ProcessMidiSystem.h"

#include "platform/app/CAppSettings.h"

#include <mutex>

RtMidiSystem::Transport MidiTransportFromSettings()
{
    const CAppSettings* settings = GetAppSettings();
    return settings && settings->m_midiOverJack ? RtMidiSystem::Transport::Jack
                                                : RtMidiSystem::Transport::AlsaSequencer;
}

IMidiSystem* InstallProcessMidiSystem(RtMidiSystem::Transport transport)
{
    static std::mutex mutex;
    // Never freed: device slots may hold its ports until the process ends.
    static RtMidiSystem* system = nullptr;
    std::lock_guard lock(mutex);
    if (IMidiSystem* installed = GetMidiSystem())
        return installed;
    if (!system)
        system = new RtMidiSystem(transport);
    return InstallMidiSystemIfNone(system);
}

IMidiSystem* InstallProcessMidiSystem()
{
    return InstallProcessMidiSystem(MidiTransportFromSettings());
}
