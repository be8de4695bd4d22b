// The sound player of scripts: libsndfile reads the file as 16-bit frames, ALSA plays them.
// Only this file includes their headers.
#include "platform/sound/SoundPlayer.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrune
{
namespace
{
std::mutex g_deviceMutex;
std::string g_device = "default";

std::string CurrentDevice()
{
    std::lock_guard lock(g_deviceMutex);
    return g_device;
}

// Plays the open file to the device until it ends (or, looping, until stopped); false when the
// device could not take it.
bool PlayOpenFile(SNDFILE* file, const SF_INFO& info, bool loop, const std::atomic<bool>& stop)
{
    snd_pcm_t* pcm = nullptr;
    const std::string device = CurrentDevice();
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(info.channels),
                           static_cast<unsigned>(info.samplerate), 1, 100000) < 0)
    {
        snd_pcm_close(pcm);
        return false;
    }
    constexpr sf_count_t kFrames = 1024;
    std::vector<short> buffer(static_cast<size_t>(kFrames * info.channels));
    while (!stop.load())
    {
        const sf_count_t got = sf_readf_short(file, buffer.data(), kFrames);
        if (got <= 0)
        {
            if (!loop || info.frames == 0 || sf_seek(file, 0, SEEK_SET) < 0)
                break;
            continue;
        }
        const short* at = buffer.data();
        snd_pcm_sframes_t left = got;
        while (left > 0 && !stop.load())
        {
            snd_pcm_sframes_t written =
                snd_pcm_writei(pcm, at, static_cast<snd_pcm_uframes_t>(left));
            if (written < 0)
                written = snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0 ? -1 : 0;
            if (written < 0)
            {
                snd_pcm_close(pcm);
                return false;
            }
            left -= written;
            at += written * info.channels;
        }
    }
    if (stop.load())
        snd_pcm_drop(pcm);
    else
        snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return true;
}

class AlsaSoundPlayer : public ISoundPlayer
{
  public:
    ~AlsaSoundPlayer() override { Stop(); }
    bool Play(const CString& path, SoundMode mode) override
    {
        Stop();
        SF_INFO info = {};
        SNDFILE* file = sf_open(path.GetString(), SFM_READ, &info);
        if (!file)
            return false;
        if (info.channels <= 0 || info.samplerate <= 0)
        {
            sf_close(file);
            return false;
        }
        if (mode == SoundMode::Sync)
        {
            std::atomic<bool> never{false};
            const bool played = PlayOpenFile(file, info, false, never);
            sf_close(file);
            return played;
        }
        std::lock_guard lock(m_mutex);
        m_stop = false;
        m_thread = std::thread(
            [this, file, info, loop = mode == SoundMode::Loop]
            {
                PlayOpenFile(file, info, loop, m_stop);
                sf_close(file);
            });
        return true;
    }
    void Stop() override
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

  private:
    std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

AlsaSoundPlayer& AlsaPlayer()
{
    static AlsaSoundPlayer player;
    return player;
}
std::atomic<ISoundPlayer*> g_player{nullptr};
} // namespace

ISoundPlayer* GetSoundPlayer()
{
    ISoundPlayer* player = g_player.load();
    return player ? player : &AlsaPlayer();
}

ISoundPlayer* SetSoundPlayer(ISoundPlayer* player)
{
    return g_player.exchange(player);
}

void SetSoundDevice(const CString& device)
{
    std::lock_guard lock(g_deviceMutex);
    g_device = device.GetString();
}
} // namespace kestrune
