// The system's audio driver layer (see SystemAudioLayer.h).
#include "platform/audio/SystemAudioLayer.h"

#include "platform/alsa/AlsaDuplexStream.h"
#include "platform/audio/AudioDevices.h"
#include "platform/jack/JackAsioHost.h"

namespace
{
namespace jackhost = kestrune::jackhost;
namespace alsa = kestrune::alsa;

class SystemLayer final : public IAudioDriverLayer
{
  public:
    bool OpenAsioDriver(int index, void*) override { return jackhost::OpenDriver(index); }
    bool StartAsioStream() override { return jackhost::StartDriver(); }
    void CloseAsioDriver() override { jackhost::CloseDriver(); }
    bool SetAsioSampleRate(double rate) override { return jackhost::SetSampleRate(rate); }
    double GetAsioSampleRate() override { return jackhost::GetSampleRate(); }
    // A JACK server has one buffer size: it is the minimum, maximum and preferred one.
    int GetAsioMinBufferSize() override { return jackhost::GetBufferSize(); }
    int GetAsioMaxBufferSize() override { return jackhost::GetBufferSize(); }
    int GetAsioPreferredBufferSize() override { return jackhost::GetBufferSize(); }
    int GetAsioBufferGranularity() override { return 0; }
    bool OpenDirectSoundDuplex(int inDevice, int outDevice, int sampleRate) override
    {
        return alsa::Open(inDevice, outDevice, sampleRate);
    }
    void CloseDirectSound() override { alsa::Close(); }
    double GetDirectSoundSampleRate() override { return alsa::SampleRate(); }

    void AppendAsioDriverNames(std::vector<std::string>* names) override
    {
        for (const jackhost::DriverEntry& entry : jackhost::Drivers())
            names->push_back(entry.name);
    }
    int GetAsioInputCount() override { return jackhost::GetInputCount(); }
    int GetAsioOutputCount() override { return jackhost::GetOutputCount(); }
    std::string GetAsioInputChannelName(int c) override { return jackhost::GetInputChannelName(c); }
    std::string GetAsioOutputChannelName(int c) override
    {
        return jackhost::GetOutputChannelName(c);
    }
    bool ShowAsioControlPanel() override { return jackhost::ShowControlPanel(); }
    void PauseAsio() override { jackhost::Pause(); }
    void ResumeAsio() override { jackhost::Resume(); }
    void PauseDirectSound() override { alsa::Pause(); }
    void ResumeDirectSound() override { alsa::Resume(); }
    void ListDirectSoundInputDevices(std::vector<std::string>* names,
                                     std::vector<int>* ids) override
    {
        List(names, ids, true);
    }
    void ListDirectSoundOutputDevices(std::vector<std::string>* names,
                                      std::vector<int>* ids) override
    {
        List(names, ids, false);
    }

  private:
    static void List(std::vector<std::string>* names, std::vector<int>* ids, bool input)
    {
        const std::vector<alsa::Device>& devices = alsa::Devices();
        for (size_t i = 0; i < devices.size(); ++i)
            if ((input ? devices[i].inputChannels : devices[i].outputChannels) > 0)
            {
                names->push_back(devices[i].name);
                ids->push_back(static_cast<int>(i));
            }
    }
};
} // namespace

IAudioDriverLayer& SystemAudioLayer()
{
    static SystemLayer layer;
    return layer;
}

IAudioDriverLayer* InstallSystemAudioLayer()
{
    return SetAudioDriverLayer(&SystemAudioLayer());
}
