// The duplex stream's arithmetic (see DuplexStreamModel.h).
#include "platform/alsa/DuplexStreamModel.h"

#include "platform/msgbox/MessageSink.h"

#include <algorithm>
#include <cmath>

namespace kestrune::duplex
{
// Checks open requests and works out buffer counts, sizes and timing, without opening a device.
// CheckOpen returns the code of the first rule that fails and tests the rate before BufferCount
// divides by it. The buffer count then feeds TimerPeriodMs and LoopingClock, whose BlocksDue turns
// elapsed seconds into the number of blocks to move now.
int CheckOpen(const OpenRequest& r)
{
    if (r.flags > 3)
        return kInvalidFlags;
    if (r.inputDevice < 0 && r.outputDevice < 0)
        return kInvalidDevice;
    if (r.inputDevice >= r.deviceCount || r.outputDevice >= r.deviceCount)
    {
        ShowMessage("CDirectSound::OpenStream> invalid device id");
        return kInvalidDevice;
    }
    const int in = r.inputDevice >= 0 ? r.inputChannels : 0;
    const int out = r.outputDevice >= 0 ? r.outputChannels : 0;
    if (in < 1 && out < 1)
        return kInvalidChannelCount;
    if ((r.inputDevice >= 0 && in < 1) || (r.outputDevice >= 0 && out < 1))
        return kInvalidChannelCount;
    if (!r.hasCallback)
        return kNullCallback;
    // Written as a negated range so that a NaN rate is refused as well.
    if (!(r.sampleRate >= 1000.0 && r.sampleRate <= 200000.0))
        return kInvalidSampleRate;
    const int64_t bytes =
        BufferBytes(r.framesPerBuffer, BufferCount(r.framesPerBuffer, r.sampleRate, r.bufferCount),
                    std::max(in, out));
    if (bytes <= 3)
        return kBufferTooSmall;
    if (bytes >= 0x10000000)
        return kBufferTooBig;
    return kOk;
}

int BufferCount(int framesPerBuffer, double sampleRate, int requested)
{
    const double msPerBuffer = framesPerBuffer * 1000.0 / sampleRate;
    // At 48000 Hz a 256-frame buffer lasts 5.33 ms, so 120 / 5.33 + 1 = 23.5 gives 23 buffers. An
    // infinite, NaN or huge result falls back to 2.
    const double enough = 120.0 / msPerBuffer + 1.0;
    const int count = std::isfinite(enough) && enough < 1e6 ? static_cast<int>(enough) : 2;
    return std::max({2, requested, count});
}

int64_t BufferBytes(int framesPerBuffer, int bufferCount, int channels)
{
    return static_cast<int64_t>(bufferCount) * framesPerBuffer * channels * 2;
}

int TimerPeriodMs(int framesPerBuffer, int bufferCount, double sampleRate)
{
    // The timer wakes about every quarter of the buffers: 23 give 5 blocks, 256 * 5 * 1000 / 48000
    // = 26 ms, kept within 10 to 100.
    const int64_t blocks = std::max(bufferCount / 4, 1);
    const int64_t period =
        static_cast<int64_t>(framesPerBuffer) * blocks * 1000 / static_cast<int64_t>(sampleRate);
    return static_cast<int>(std::clamp<int64_t>(period, 10, 100));
}

LoopingClock::LoopingClock(int framesPerBuffer, int bufferCount, double sampleRate)
    : m_frames(framesPerBuffer), m_bufferCount(bufferCount), m_rate(sampleRate),
      // The first pass fills the playback buffer ahead of the play position.
      m_delivered(-static_cast<int64_t>(bufferCount) * framesPerBuffer)
{
}

int LoopingClock::BlocksDue(double seconds)
{
    const auto played = static_cast<int64_t>(std::max(seconds, 0.0) * m_rate);
    // The write position fell behind what was played: the gap is lost, not made up.
    if (m_delivered < played - static_cast<int64_t>(m_bufferCount) * m_frames)
    {
        ++m_underflows;
        m_delivered = played - static_cast<int64_t>(m_bufferCount) * m_frames;
    }
    // Free space ahead of the play position, in whole blocks, at most half the buffers.
    const int64_t free = played - m_delivered;
    // At time 0 with 23 buffers of 256 frames, free is 5888 frames or 23 blocks, cut to 11; later
    // passes fill the rest. The correction above keeps free from exceeding all the buffers.
    const int64_t blocks = std::clamp<int64_t>(free / m_frames, 0, m_bufferCount / 2);
    return static_cast<int>(blocks);
}
} // namespace kestrune::duplex
