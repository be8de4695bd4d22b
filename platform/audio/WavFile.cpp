#include "platform/audio/WavFile.h"

#include "platform/files/WholeFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrune
{
namespace
{
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xfffe;
// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE after its first two bytes (the format tag).
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
constexpr uint32_t kMaxChannels = 1024;

uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

[[noreturn]] void Fail(const std::string& reason)
{
    throw WavFileError(reason);
}

float DecodeSample(const uint8_t* p, int bits, bool isFloat)
{
    if (isFloat)
    {
        if (bits == 32)
        {
            const uint32_t raw = U32(p);
            float f;
            std::memcpy(&f, &raw, sizeof f);
            return f;
        }
        const uint64_t raw = U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32);
        double d;
        std::memcpy(&d, &raw, sizeof d);
        return static_cast<float>(d);
    }
    switch (bits)
    {
    case 8:
        return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
        return static_cast<float>(static_cast<int16_t>(U16(p)) / 32768.0);
    case 24:
    {
        int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        return static_cast<float>(v / 8388608.0);
    }
    default:
        return static_cast<float>(static_cast<int32_t>(U32(p)) / 2147483648.0);
    }
}

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}
} // namespace

WavAudio ParseWav(const uint8_t* data, size_t size)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        Fail("not a RIFF/WAVE file");

    const uint8_t* fmt = nullptr;
    uint32_t fmtSize = 0;
    const uint8_t* samples = nullptr;
    uint32_t samplesSize = 0;
    size_t pos = 12;
    while (pos + 8 <= size)
    {
        const uint8_t* chunk = data + pos;
        const uint32_t chunkSize = U32(chunk + 4);
        const size_t remaining = size - pos - 8;
        if (chunkSize > remaining)
            Fail("the '" + std::string(reinterpret_cast<const char*>(chunk), 4) + "' chunk says " +
                 std::to_string(chunkSize) + " bytes but only " + std::to_string(remaining) +
                 " remain (truncated file)");
        if (!std::memcmp(chunk, "fmt ", 4) && !fmt)
        {
            fmt = chunk + 8;
            fmtSize = chunkSize;
        }
        else if (!std::memcmp(chunk, "data", 4) && !samples)
        {
            samples = chunk + 8;
            samplesSize = chunkSize;
        }
        // Chunks are padded to an even size; the pad byte of the last one may be missing.
        pos += 8 + static_cast<size_t>(chunkSize) + (chunkSize & 1);
    }
    if (!fmt)
        Fail("no 'fmt ' chunk");
    if (!samples)
        Fail("no 'data' chunk");
    if (fmtSize < 16)
        Fail("the 'fmt ' chunk is too short");

    uint16_t tag = U16(fmt);
    const uint32_t channels = U16(fmt + 2);
    const uint32_t rate = U32(fmt + 4);
    const uint32_t blockAlign = U16(fmt + 12);
    const int bits = U16(fmt + 14);
    if (tag == kFormatExtensible)
    {
        if (fmtSize < 40 || U16(fmt + 16) < 22)
            Fail("the extensible 'fmt ' chunk is too short");
        if (std::memcmp(fmt + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
            Fail("unknown extensible sub-format");
        tag = U16(fmt + 24);
    }
    const bool isFloat = tag == kFormatFloat;
    if (tag != kFormatPcm && tag != kFormatFloat)
        Fail("unsupported sample format " + std::to_string(tag) + " (PCM and float only)");
    if (isFloat ? bits != 32 && bits != 64 : bits != 8 && bits != 16 && bits != 24 && bits != 32)
        Fail("unsupported sample size of " + std::to_string(bits) + " bits");
    if (channels == 0 || channels > kMaxChannels)
        Fail("unsupported channel count " + std::to_string(channels));
    if (rate == 0 || rate > 0x7fffffff)
        Fail("invalid sample rate " + std::to_string(rate));
    const uint32_t bytesPerSample = static_cast<uint32_t>(bits) / 8;
    if (blockAlign != channels * bytesPerSample)
        Fail("the block alignment " + std::to_string(blockAlign) + " does not match " +
             std::to_string(channels) + " channels of " + std::to_string(bits) + " bits");

    WavAudio audio;
    audio.sampleRate = static_cast<int32_t>(rate);
    audio.bitsPerSample = bits;
    audio.isFloat = isFloat;
    // A partial frame at the end is dropped.
    const size_t frames = samplesSize / blockAlign;
    audio.channels.assign(channels, std::vector<float>(frames));
    for (size_t f = 0; f < frames; ++f)
    {
        const uint8_t* frame = samples + f * blockAlign;
        for (uint32_t c = 0; c < channels; ++c)
            audio.channels[c][f] = DecodeSample(frame + c * bytesPerSample, bits, isFloat);
    }
    return audio;
}

WavAudio ReadWavFile(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    try
    {
        return ParseWav(bytes.data(), bytes.size());
    }
    catch (const WavFileError& error)
    {
        throw WavFileError("'" + path + "': " + error.what());
    }
}

std::vector<uint8_t> EncodeWav(const WavAudio& audio, WavSampleFormat format)
{
    const size_t channels = audio.channels.size();
    if (channels == 0 || channels > kMaxChannels)
        Fail("cannot write " + std::to_string(channels) + " channels");
    const size_t frames = audio.GetFrames();
    for (const auto& channel : audio.channels)
        if (channel.size() != frames)
            Fail("the channels differ in length");
    if (audio.sampleRate <= 0)
        Fail("invalid sample rate " + std::to_string(audio.sampleRate));

    const bool isFloat = format == WavSampleFormat::Float32;
    const uint32_t bytesPerSample = isFloat ? 4 : 2;
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * channels * bytesPerSample;
    // Float data is not PCM: its format chunk carries the extension size, and a fact chunk
    // gives the frame count.
    const uint32_t fmtBytes = isFloat ? 18 : 16;
    const uint32_t factBytes = isFloat ? 12 : 0;
    const uint64_t riffBytes = 4 + 8 + fmtBytes + factBytes + 8 + dataBytes + (dataBytes & 1);
    if (riffBytes > 0xffffffffu)
        Fail("the audio is too long for a WAVE file");

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(riffBytes) + 8);
    PutTag(out, "RIFF");
    Put32(out, static_cast<uint32_t>(riffBytes));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, fmtBytes);
    Put16(out, isFloat ? kFormatFloat : kFormatPcm);
    Put16(out, static_cast<uint32_t>(channels));
    Put32(out, static_cast<uint32_t>(audio.sampleRate));
    Put32(out, static_cast<uint32_t>(audio.sampleRate) * static_cast<uint32_t>(channels) *
                   bytesPerSample);
    Put16(out, static_cast<uint32_t>(channels) * bytesPerSample);
    Put16(out, bytesPerSample * 8);
    if (isFloat)
    {
        Put16(out, 0);
        PutTag(out, "fact");
        Put32(out, 4);
        Put32(out, static_cast<uint32_t>(frames));
    }
    PutTag(out, "data");
    Put32(out, static_cast<uint32_t>(dataBytes));
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
        {
            const float v = audio.channels[c][f];
            if (isFloat)
            {
                uint32_t raw;
                std::memcpy(&raw, &v, sizeof raw);
                Put32(out, raw);
            }
            else
            {
                const float clipped = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
                const double scaled = std::nearbyint(clipped * 32767.0);
                Put16(out, static_cast<uint16_t>(static_cast<int16_t>(scaled)));
            }
        }
    if (dataBytes & 1)
        out.push_back(0);
    return out;
}

void WriteWavFile(const std::string& path, const WavAudio& audio, WavSampleFormat format)
{
    try
    {
        WriteWholeFile(path, EncodeWav(audio, format));
    }
    catch (const WavFileError& error)
    {
        throw WavFileError("'" + path + "': " + error.what());
    }
}
} // namespace kestrune
