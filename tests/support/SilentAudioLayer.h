// An audio driver layer that opens nothing: a process that must not reach a sound server (a
// headless render, a test of what is installed) puts it in place. A header only.
#pragma once

#include "platform/audio/AudioDevices.h"

class SilentAudioLayer : public IAudioDriverLayer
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
