// The process's MIDI system: a system installed before (a test double) is kept; otherwise the
// RtMidi system is installed once, over the transport the settings name.
#include "platform/midi/ProcessMidiSystem.h"
#include "platform/app/CAppSettings.h"
#include "tests/engine_devices/DeviceDoubles.h"

#include <gtest/gtest.h>

TEST(ProcessMidiSystem, KeepsAnInstalledSystemElseInstallsRtMidiOnce)
{
    {
        FakeMidiSystem fake({"In A"}, {});
        EXPECT_EQ(InstallProcessMidiSystem(RtMidiSystem::Transport::Jack), &fake);
    }
    ASSERT_NE(GetAppSettings(), nullptr);
    const bool before = GetAppSettings()->m_midiOverJack;
    GetAppSettings()->m_midiOverJack = false;
    EXPECT_EQ(MidiTransportFromSettings(), RtMidiSystem::Transport::AlsaSequencer);
    GetAppSettings()->m_midiOverJack = true;
    EXPECT_EQ(MidiTransportFromSettings(), RtMidiSystem::Transport::Jack);
    GetAppSettings()->m_midiOverJack = before;

    auto* installed = dynamic_cast<RtMidiSystem*>(InstallProcessMidiSystem());
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->GetTransport(), MidiTransportFromSettings());
    EXPECT_EQ(InstallProcessMidiSystem(RtMidiSystem::Transport::Jack), installed); // once
    EXPECT_EQ(SetMidiSystem(nullptr), installed);
}
