// An exported application starting up installs this system's audio layer (JACK and ALSA), so its
// device components can open; a layer installed before it (a double) is kept.
#include "platform/audio/AudioDevices.h"
#include "platform/audio/SystemAudioLayer.h"
#include "plugin/ExportedApplication.h"
#include "tests/support/SilentAudioLayer.h"

#include <gtest/gtest.h>

namespace
{
TEST(ApplicationAudioLayer, AnApplicationStartingUpInstallsTheSystemLayer)
{
    IAudioDriverLayer* before = SetAudioDriverLayer(nullptr);
    ExportedApplicationInfo info;
    CString error;
    // The file carries no application: the load fails, the program has still started.
    EXPECT_FALSE(LoadExportedApplication("/nonexistent/kestrune-app", &info, &error));
    EXPECT_EQ(GetAudioDriverLayer(), &SystemAudioLayer());
    SetAudioDriverLayer(before);
}

TEST(ApplicationAudioLayer, ALayerInstalledBeforeStays)
{
    SilentAudioLayer double_;
    IAudioDriverLayer* before = SetAudioDriverLayer(&double_);
    ExportedApplicationInfo info;
    CString error;
    EXPECT_FALSE(LoadExportedApplication("/nonexistent/kestrune-app", &info, &error));
    EXPECT_EQ(GetAudioDriverLayer(), &double_);
    SetAudioDriverLayer(before);
}
} // namespace
