// RIFF/WAVE files as per-channel float samples: reads PCM 16, 24 and 32 bits and float 32
// (plain or WAVE_FORMAT_EXTENSIBLE), writes float 32 or 16-bit PCM. Every length in the file
// is checked against the bytes really there; a file that does not hold what it says is an
// error with the reason, never a partial read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune
{
class WavFileError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

enum class WavSampleFormat
{
    Float32,
    Pcm16,
};

struct WavAudio
{
    int32_t sampleRate = 44100;
    // One vector per channel, all the same length, samples in -1..1 for PCM.
    std::vector<std::vector<float>> channels;
    // As read: the file's bits per sample and whether they were float.
    int32_t bitsPerSample = 32;
    bool isFloat = true;

    size_t GetFrames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Throws WavFileError with the file name and the reason.
WavAudio ReadWavFile(const std::string& path);
WavAudio ParseWav(const uint8_t* data, size_t size);

// Writes every channel (they must be equally long); PCM is rounded and clipped to -1..1.
void WriteWavFile(const std::string& path, const WavAudio& audio, WavSampleFormat format);
std::vector<uint8_t> EncodeWav(const WavAudio& audio, WavSampleFormat format);
} // namespace kestrune
