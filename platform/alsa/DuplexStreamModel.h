// The arithmetic of the 16-bit stereo duplex stream, in the manner of a DirectSound duplex
// stream: the checks of an open with their error codes, the number of 256-frame buffers the
// looping buffers hold (at least 120 ms), the service timer's period, and how many blocks one
// service pass moves. It knows no device: the ALSA stream (AlsaDuplexStream) asks it, and tests
// drive it with a fake clock.
#pragma once

#include <cstdint>

namespace kestrune::duplex
{
enum Error : int
{
    kOk = 0,
    kHostError = -10000,
    kInvalidChannelCount = -9999,
    kInvalidSampleRate = -9998,
    kInvalidDevice = -9997,
    kInvalidFlags = -9996,
    kSampleFormatNotSupported = -9995,
    kInsufficientMemory = -9993,
    kBufferTooBig = -9992,
    kBufferTooSmall = -9991,
    kNullCallback = -9990,
    kBadStream = -9989,
    kInternalError = -9987,
};

inline constexpr int kFramesPerBuffer = 256;
inline constexpr int kBytesPerFrame = 4; // two 16-bit channels

struct OpenRequest
{
    int inputDevice = -1; // table indices; negative: none on that side
    int inputChannels = 2;
    int outputDevice = -1;
    int outputChannels = 2;
    double sampleRate = 44100;
    int framesPerBuffer = kFramesPerBuffer;
    int bufferCount = 0; // 0: as few as hold 120 ms
    unsigned flags = 1;
    bool hasCallback = true;
    int deviceCount = 0;
};

// The checks of an open, in their order; kOk when the stream may be opened. A device index
// not below the device count shows "CDirectSound::OpenStream> invalid device id".
int CheckOpen(const OpenRequest& request);

// max(2, requested, truncate(120 / (frames x 1000 / rate) + 1)).
int BufferCount(int framesPerBuffer, double sampleRate, int requested);
// Bytes of one looping buffer: buffer count x frames x the larger channel count x 2.
int64_t BufferBytes(int framesPerBuffer, int bufferCount, int channels);
// frames x max(buffer count / 4, 1) x 1000 / rate (integer division), within 10..100 ms.
int TimerPeriodMs(int framesPerBuffer, int bufferCount, double sampleRate);

// The looping buffers' clock: how many frames the device has played (and captured) by a
// time, how many the stream delivered; a service pass moves whole blocks while both
// directions allow, at most half the buffers at once. A pass that finds the write position
// behind the play position counts an underflow and moves on to the play position.
class LoopingClock
{
  public:
    LoopingClock(int framesPerBuffer, int bufferCount, double sampleRate);
    // Blocks a pass at `seconds` since the start may move; each moved block must be told.
    int BlocksDue(double seconds);
    void BlockDelivered() { m_delivered += m_frames; }
    int64_t FramesDelivered() const { return m_delivered; }
    int Underflows() const { return m_underflows; }

  private:
    int m_frames;
    int m_bufferCount;
    double m_rate;
    int64_t m_delivered;
    int m_underflows = 0;
};
} // namespace kestrune::duplex
