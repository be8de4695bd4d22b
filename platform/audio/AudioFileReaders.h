// Audio files as interleaved 32-bit float samples, and wave files written from them.
//
// The wave reader takes RIFF/WAVE files with plain PCM (format tag 1) or IEEE float (tag 3)
// samples, from a file or from a "WAVE"/"WAV" binary resource of that name. Nothing else is
// a wave file here: WAVE_FORMAT_EXTENSIBLE, ADPCM, RF64 and AIFF are refused, as are files of
// fewer than 8 bits per sample or no channels. Samples convert as 8-bit u/128 - 1, 16-bit
// s/32768, 24-bit (slot << 8)/2^31 and 32-bit s/2^31.
//
// The MP3 reader streams the file through a 32 KB window and decodes one frame at a time
// (libmpg123 in feed mode, 16-bit output, no gapless trimming, the LAME/Xing info frame decoded
// as an ordinary frame). It accepts a stream only where several valid frames follow each
// other, so other files are not decoded as noise.
//
// Sizes read from a file are checked against the bytes really there before anything is
// allocated. Buffers from ReadAll are 16-byte aligned and zero-padded to a multiple of 16
// bytes; free them with FreeSamples.
#pragma once

#include "platform/audio/RiffFile.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace AudioFile
{
// What the MP3 reader throws when its window bookkeeping is broken.
class Mp3ReadError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

float* AllocateSamples(size_t count);
void FreeSamples(float* samples);

class CAbstractAudioFileReader
{
  public:
    virtual ~CAbstractAudioFileReader() = default;
    virtual bool Open(const std::string& path) = 0;
    virtual bool IsOpen() = 0;
    virtual void Close() = 0;
    // Up to count samples (all channels interleaved); answers the number stored.
    virtual int ReadSamples(float* out, int count) = 0;
    // A new buffer (FreeSamples) with the samples; answers their count, 0 with no buffer.
    virtual int ReadAll(float** out, int count) = 0;
    virtual int GetChannels() { return 2; }
    virtual int GetSampleRate() { return 44100; }
};

class CWaveFileReader : public CAbstractAudioFileReader
{
  public:
    ~CWaveFileReader() override { Close(); }
    bool Open(const std::string& path) override;
    bool IsOpen() override { return m_file.IsOpen(); }
    void Close() override;
    int ReadSamples(float* out, int count) override;
    int ReadAll(float** out, int count) override;
    int GetChannels() override;
    int GetSampleRate() override;

    int GetFormatTag() const { return m_format.size() >= 2 ? m_format[0] | m_format[1] << 8 : 0; }
    int GetBitsPerSample() const;

  private:
    bool ReadHeader();

    std::string m_path;
    std::vector<uint8_t> m_resource; // a resource's bytes, read as a memory file
    RiffFile m_file;
    RiffChunk m_riff;
    std::vector<uint8_t> m_format; // the "fmt " chunk, at least 18 bytes
    uint64_t m_dataSize = 0;       // as far as the file really holds it
    uint64_t m_bytesRead = 0;
};

class CMP3FileReader : public CAbstractAudioFileReader
{
  public:
    static constexpr int kWindowBytes = 32768;
    static constexpr int kCompactAfter = 16384;
    static constexpr int kMaxPcmValues = 2304;
    static constexpr int kReadAllBlock = 262144;

    CMP3FileReader();
    ~CMP3FileReader() override;
    bool Open(const std::string& path) override;
    bool IsOpen() override { return m_window != nullptr; }
    void Close() override;
    int ReadSamples(float* out, int count) override;
    int ReadAll(float** out, int count) override;
    int GetChannels() override;
    int GetSampleRate() override;

    struct FrameInfo
    {
        int frameBytes = 0;
        int channels = 0;
        int sampleRate = 0;
    };

  private:
    bool RefillWindow();
    bool DecodeFrame();

    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
    FrameInfo m_frame;
    FrameInfo m_firstFrame;
    std::FILE* m_file = nullptr;
    std::unique_ptr<uint8_t[]> m_window;
    uint64_t m_windowBase = 0; // the stream offset of the window's first byte
    int m_fill = 0;
    int m_position = 0;
    int16_t m_pcm[kMaxPcmValues] = {};
    int m_pcmCount = 0;
    int m_pcmPosition = 0;
};

// A wave reader for the path, else an MP3 reader; null when neither opens it.
std::unique_ptr<CAbstractAudioFileReader> OpenAudioFileReader(const std::string& path);

class CWaveFileWriter
{
  public:
    ~CWaveFileWriter() { Close(); }
    // Format codes: 0 8-bit, 1 16-bit, 2 24-bit, 3 32-bit PCM, 4 32-bit float.
    bool Open(const std::string& path, int formatCode, int sampleRate, int channels);
    bool WriteSamples(const float* samples, unsigned count);
    bool WriteBytes(const uint8_t* bytes, unsigned count);
    void Close();

  private:
    std::string m_path;
    int m_formatCode = 1;
    int m_sampleRate = 44100;
    int m_channels = 2;
    RiffFile m_file;
    RiffChunk m_riff;
    RiffChunk m_data;
};

// The writer's conversions, one sample: no clipping, only the low bits of the product are
// kept, and a product outside the 32-bit range becomes INT32_MIN.
int32_t WaveWriterInteger(double product);
} // namespace AudioFile
