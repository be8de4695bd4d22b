// An exported application starting up installs this system's audio layer (JACK and ALSA), so its
// device components can open; a layer installed before it (a double) is kept.
#include "platform/audio/AudioDevices.h"
#include "platform/audio/SystemAudioLayer.h"
#include "plugin/ExportedApplication.h"

#include <gtest/gtest.h>

namespace
{
// A layer that opens nothing.
class NoDevices : public IAudioDriverLayer
{
  public:
    bool OpenAsioDriver(int, void*) override { return false; }
    bool StartAsioStream() override { return false; }
    void CloseAsioDriver() override {}
    bool SetAsioSampleRate(double) override { return true; }
    double GetAsioSampleRate() override { return 0; }
    int GetAsioMinBufferSize() override { return 0; }
    int GetAsioMaxBufferSize() override { return 0; }
    int GetAsioPreferredBufferSize() override { return 0; }
    int GetAsioBufferGranularity() override { return 0; }
    bool OpenDirectSoundDuplex(int, int, int) override { return false; }
    void CloseDirectSound() override {}
    double GetDirectSoundSampleRate() override { return 0; }
};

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
    NoDevices double_;
    IAudioDriverLayer* before = SetAudioDriverLayer(&double_);
    ExportedApplicationInfo info;
    CString error;
    EXPECT_FALSE(LoadExportedApplication("/nonexistent/kestrune-app", &info, &error));
    EXPECT_EQ(GetAudioDriverLayer(), &double_);
    SetAudioDriverLayer(before);
}
} // namespace
