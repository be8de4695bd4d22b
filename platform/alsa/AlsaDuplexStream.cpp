// The duplex stream on ALSA (see AlsaDuplexStream.h).
#include "platform/alsa/AlsaDuplexStream.h"

#include "platform/alsa/DuplexStreamModel.h"
#include "platform/audio/AudioDevices.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace kestrune::alsa
{
namespace
{
// Keeps a table of ALSA devices, built on demand, and one process-wide stream whose own thread
// moves audio between two PCMs. Open picks devices from the table, allocates both blocks, sets up
// both PCMs and starts Service, which runs MoveBlock until the stop flag is set. CloseLocked joins
// that thread before it frees what the thread uses. Table and stream each have a mutex, and Open
// takes the stream's first, then the table's inside it. Service takes neither: stop, pause and the
// probe reach it through atomics.
constexpr int kChannels = 2;

struct Table
{
    std::vector<Device> devices;
    int defaultInput = -1;
    int defaultOutput = -1;
    bool built = false;
};

// The channels a PCM opens with in one direction, 0 when it does not open.
int ProbeChannels(const std::string& pcm, snd_pcm_stream_t stream)
{
    snd_pcm_t* handle = nullptr;
    // Opened non-blocking so that a device in use elsewhere fails at once instead of holding up
    // the scan.
    if (snd_pcm_open(&handle, pcm.c_str(), stream, SND_PCM_NONBLOCK) < 0)
        return 0;
    snd_pcm_hw_params_t* params = nullptr;
    unsigned int channels = 0;
    if (snd_pcm_hw_params_malloc(&params) == 0)
    {
        if (snd_pcm_hw_params_any(handle, params) >= 0)
            snd_pcm_hw_params_get_channels_max(params, &channels);
        snd_pcm_hw_params_free(params);
    }
    snd_pcm_close(handle);
    // Playback counts are cut to 2 and capture counts to 32: a PCM that reports 10000 channels
    // counts as 2 for playback and 32 for capture.
    if (stream == SND_PCM_STREAM_PLAYBACK)
        return channels >= 2 ? 2 : (channels == 1 ? 1 : 0);
    return static_cast<int>(std::min(channels, 32u));
}

std::string HintText(void* hint, const char* id)
{
    char* text = snd_device_name_get_hint(hint, id);
    std::string result = text ? text : "";
    // The hint is a heap string the caller must free, or null when the hint lacks this id; null
    // gives an empty result.
    free(text);
    return result;
}

void Build(Table& t)
{
    t = Table{};
    // Set before the enumeration, so a failed hint query leaves an empty table that is kept rather
    // than queried again on every use; Rescan tries anew.
    t.built = true;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return;
    struct Hint
    {
        std::string name, description, ioid;
    };
    std::vector<Hint> found;
    for (void** h = hints; *h; ++h)
        found.push_back({HintText(*h, "NAME"), HintText(*h, "DESC"), HintText(*h, "IOID")});
    snd_device_name_free_hint(hints);
    for (bool output : {true, false})
        for (const Hint& h : found)
        {
            // A hint without an IOID serves both directions, so it passes in both rounds and gets
            // two entries, each with the channels of one direction.
            if (h.name.empty() || (!h.ioid.empty() && h.ioid != (output ? "Output" : "Input")))
                continue;
            Device d;
            d.pcm = h.name;
            d.name = h.description.substr(0, h.description.find('\n'));
            if (d.name.empty())
                d.name = h.name;
            // A device that does not open still takes a table index, with 0 channels, and OpenSide
            // passes over it.
            const int channels =
                ProbeChannels(h.name, output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE);
            (output ? d.outputChannels : d.inputChannels) = channels;
            // The size before the push_back is the index this entry is about to get.
            if (h.name == "default")
                (output ? t.defaultOutput : t.defaultInput) = static_cast<int>(t.devices.size());
            t.devices.push_back(std::move(d));
        }
}

// Call with TableMutex held, and keep it while using the table: the built flag and Build have no
// locking of their own.
Table& TheTable()
{
    static Table table;
    if (!table.built)
        Build(table);
    return table;
}

std::mutex& TableMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct Stream
{
    std::mutex mutex; // open and close
    snd_pcm_t* capture = nullptr;
    snd_pcm_t* playback = nullptr;
    double rate = 0;
    int bufferCount = 0;
    int periodMs = 0;
    // One block of each side: the callback reads the captured block and fills the played
    // one, so that a block needs no copy between them.
    std::unique_ptr<int16_t[]> captured;
    std::unique_ptr<int16_t[]> played;
    std::atomic<bool> open{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> exceptionTold{false}; // once per open stream
    std::atomic<BlockProbe> probe{nullptr};
    std::thread thread;
    int lastError = 0;
};

Stream& TheStream()
{
    static Stream stream;
    return stream;
}

bool SetUp(snd_pcm_t* pcm, unsigned rate, int bufferCount)
{
    snd_pcm_hw_params_t* params = nullptr;
    if (snd_pcm_hw_params_malloc(&params) < 0)
        return false;
    // Access, format, channels and rate must match exactly or the set-up fails; period and buffer
    // sizes may settle near the request. At 48000 Hz, 23 buffers of 256 frames ask for 5888
    // frames, about 123 ms.
    snd_pcm_uframes_t period = duplex::kFramesPerBuffer;
    snd_pcm_uframes_t buffer = static_cast<snd_pcm_uframes_t>(bufferCount) * period;
    const bool ok = snd_pcm_hw_params_any(pcm, params) >= 0 &&
                    snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
                    snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S16_LE) >= 0 &&
                    snd_pcm_hw_params_set_channels(pcm, params, kChannels) >= 0 &&
                    snd_pcm_hw_params_set_rate(pcm, params, rate, 0) >= 0 &&
                    snd_pcm_hw_params_set_period_size_near(pcm, params, &period, nullptr) >= 0 &&
                    snd_pcm_hw_params_set_buffer_size_near(pcm, params, &buffer) >= 0 &&
                    snd_pcm_hw_params(pcm, params) >= 0 && snd_pcm_prepare(pcm) >= 0;
    snd_pcm_hw_params_free(params);
    return ok;
}

// Opens `index` in one direction, else the first other device of that direction that opens
// (playback in table order, capture from the last index down).
snd_pcm_t* OpenSide(int index, bool output, unsigned rate, int bufferCount)
{
    // The caller holds TableMutex, since the lambda reads the table's entries while it opens
    // devices.
    const std::vector<Device>& devices = TheTable().devices;
    const snd_pcm_stream_t stream = output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
    auto attempt = [&](int i) -> snd_pcm_t*
    {
        const Device& d = devices[static_cast<size_t>(i)];
        if ((output ? d.outputChannels : d.inputChannels) < kChannels)
            return nullptr;
        snd_pcm_t* pcm = nullptr;
        // Mode 0 opens the PCM blocking, unlike the probe, so reads and writes in MoveBlock may
        // wait for the device.
        if (snd_pcm_open(&pcm, d.pcm.c_str(), stream, 0) < 0)
            return nullptr;
        if (SetUp(pcm, rate, bufferCount))
            return pcm;
        snd_pcm_close(pcm);
        return nullptr;
    };
    const int n = static_cast<int>(devices.size());
    if (index >= 0 && index < n)
        if (snd_pcm_t* pcm = attempt(index))
            return pcm;
    // With 5 devices and index 3 failing, capture tries 4, 2, 1, 0 and playback 0, 1, 2, 4.
    // Entries of the other direction drop out through their channel count of 0.
    for (int k = 0; k < n; ++k)
    {
        const int i = output ? k : n - 1 - k;
        if (i != index)
            if (snd_pcm_t* pcm = attempt(i))
                return pcm;
    }
    return nullptr;
}

// The engine's block. An exception out of it does not end the stream: the block leaves silent
// (what the buffer holds then is half captured, half rendered) and the next block goes on. It
// is told once per stream, on the UI loop: a message may wait for the user, and one per block
// would flood.
void RunCallback(Stream& s, int count, const int16_t* input, int16_t* output)
{
    try
    {
        DirectSoundDuplexCallback(count, input, output);
    }
    catch (...)
    {
        std::memset(output, 0, sizeof(int16_t) * static_cast<size_t>(count));
        if (!s.exceptionTold.exchange(true))
            UiLoop().Post([] { ShowMessage("Error closing Direct Sound"); });
    }
}

// One block: capture into the captured block, the callback, playback out of the played one.
void MoveBlock(Stream& s)
{
    // count is in samples, 512 for a 256-frame stereo block, while ALSA counts frames; hence the
    // factor kChannels on what was read.
    const int count = duplex::kFramesPerBuffer * kChannels;
    int16_t* input = s.captured.get();
    int16_t* output = s.played.get();
    const snd_pcm_sframes_t got = snd_pcm_readi(s.capture, input, duplex::kFramesPerBuffer);
    if (got < 0)
        snd_pcm_recover(s.capture, static_cast<int>(got), 1);
    const int taken = got > 0 ? static_cast<int>(got) * kChannels : 0;
    // A failed or short read is padded with silence, so the callback gets a full block: 100 frames
    // read keep 200 samples and zero the other 312.
    if (taken < count)
        std::memset(input + taken, 0, sizeof(int16_t) * static_cast<size_t>(count - taken));
    // Loaded once, so that the begin and end calls of a block go to the same probe even if
    // SetBlockProbe changes it in between.
    BlockProbe probe = s.probe.load();
    if (probe)
        probe(true);
    // While paused the engine is not called, but capture is still read and silence written, so
    // both PCMs keep moving.
    if (s.paused.load())
        std::memset(output, 0, sizeof(int16_t) * static_cast<size_t>(count));
    else
        RunCallback(s, count, input, output);
    if (probe)
        probe(false);
    const snd_pcm_sframes_t put = snd_pcm_writei(s.playback, output, duplex::kFramesPerBuffer);
    // A block whose write fails is dropped, not written again; the next block carries on after the
    // recovery.
    if (put < 0)
        snd_pcm_recover(s.playback, static_cast<int>(put), 1);
}

void Service(Stream* s)
{
    using Clock = std::chrono::steady_clock;
    duplex::LoopingClock clock(duplex::kFramesPerBuffer, s->bufferCount, s->rate);
    const auto start = Clock::now();
    auto next = start;
    while (!s->stop.load())
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        int blocks = clock.BlocksDue(seconds);
        // A device that paces itself allows only what it has room for.
        const snd_pcm_sframes_t in = snd_pcm_avail_update(s->capture);
        const snd_pcm_sframes_t out = snd_pcm_avail_update(s->playback);
        // With 600 frames captured and room for 1000, at most 600 / 256 = 2 blocks move. A
        // negative value is an error state: the clock's count then stands, and MoveBlock meets the
        // error and recovers the PCM.
        if (in >= 0 && out >= 0)
            blocks = std::min<int64_t>(blocks, std::min(in, out) / duplex::kFramesPerBuffer);
        // Testing stop between blocks lets a close wait for the current block at most, not for the
        // whole batch.
        for (int b = 0; b < blocks && !s->stop.load(); ++b)
        {
            MoveBlock(*s);
            clock.BlockDelivered();
        }
        // Deadlines advance from the previous deadline, not from now, so the time spent on blocks
        // does not add to the period; after a late pass the sleep returns at once until the
        // schedule is caught up.
        next += std::chrono::milliseconds(s->periodMs);
        std::this_thread::sleep_until(next);
    }
}

// The caller holds s.mutex. It also cleans up a half-finished open: a thread that never started
// and PCMs that are null are skipped.
void CloseLocked(Stream& s)
{
    if (s.thread.joinable())
    {
        s.stop = true;
        // The thread uses both PCMs and both blocks, so it must have ended before any of them is
        // closed or freed.
        s.thread.join();
    }
    s.open = false;
    for (snd_pcm_t** pcm : {&s.capture, &s.playback})
        if (*pcm)
        {
            // Drop stops the PCM at once and discards pending frames instead of playing them out.
            snd_pcm_drop(*pcm);
            snd_pcm_close(*pcm);
            *pcm = nullptr;
        }
    s.captured.reset();
    s.played.reset();
    s.rate = 0;
}
} // namespace

const std::vector<Device>& Devices()
{
    std::lock_guard lock(TableMutex());
    return TheTable().devices;
}

void Rescan()
{
    std::lock_guard lock(TableMutex());
    // Frees ALSA's cached configuration, so that the enumeration in Build reads the configuration
    // afresh.
    snd_config_update_free_global();
    Build(TheTable());
}

int DefaultInputDevice()
{
    std::lock_guard lock(TableMutex());
    return TheTable().defaultInput;
}

int DefaultOutputDevice()
{
    std::lock_guard lock(TableMutex());
    return TheTable().defaultOutput;
}

bool Open(int inputDevice, int outputDevice, int sampleRate)
{
    Stream& s = TheStream();
    std::lock_guard lock(s.mutex);
    if (s.open.load())
        return true;
    int in = inputDevice, out = outputDevice, count = 0;
    {
        std::lock_guard table(TableMutex());
        count = static_cast<int>(TheTable().devices.size());
        if (in < 0)
            in = TheTable().defaultInput;
        if (out < 0)
            out = TheTable().defaultOutput;
    }
    duplex::OpenRequest request;
    // Without a "default" entry the index becomes 0, from which OpenSide can move on to a usable
    // device; with an empty table it stays -1 and CheckOpen refuses the request.
    request.inputDevice = in < 0 ? (count > 0 ? 0 : -1) : in;
    request.outputDevice = out < 0 ? (count > 0 ? 0 : -1) : out;
    request.sampleRate = sampleRate;
    request.deviceCount = count;
    int error = duplex::CheckOpen(request);
    if (error == duplex::kOk)
    {
        // Computed only after CheckOpen, which has bounded the sample rate that both functions
        // divide by.
        s.bufferCount = duplex::BufferCount(duplex::kFramesPerBuffer, sampleRate, 0);
        s.periodMs = duplex::TimerPeriodMs(duplex::kFramesPerBuffer, s.bufferCount, sampleRate);
        s.rate = sampleRate;
        // The input side's block first, then the output side's; each says which it was.
        const size_t samples = duplex::kFramesPerBuffer * kChannels;
        // The nothrow form yields null on failure, which leads to the message below instead of an
        // exception; the parentheses zero the block.
        s.captured.reset(new (std::nothrow) int16_t[samples]());
        if (s.captured)
            s.played.reset(new (std::nothrow) int16_t[samples]());
        if (!s.captured || !s.played)
        {
            ShowMessage(!s.captured ? "CDirectSound::OpenStream> insufficient memory"
                                    : "CDirectSound::OpenStream> insufficient memory 2");
            error = duplex::kInsufficientMemory;
        }
    }
    if (error == duplex::kOk)
    {
        {
            // Held across both opens, because OpenSide walks the table and a Rescan would replace
            // it.
            std::lock_guard table(TableMutex());
            s.playback = OpenSide(out, true, static_cast<unsigned>(sampleRate), s.bufferCount);
            s.capture = OpenSide(in, false, static_cast<unsigned>(sampleRate), s.bufferCount);
        }
        if (!s.playback || !s.capture)
        {
            ShowMessage("DirectSound Error : Couldn't open audio device");
            error = duplex::kHostError;
        }
    }
    s.lastError = error;
    if (error != duplex::kOk)
    {
        // Closes the side that did open when the other failed, and frees the blocks.
        CloseLocked(s);
        ShowMessage(error == duplex::kInvalidSampleRate
                        ? "DirectSound Error: The specified sample rate is not supported"
                        : "DirectSound Error: Direct Sound could not be started");
        return false;
    }
    // Capture is started explicitly: Service reads only when frames are available, and a capture
    // PCM that is not running gathers none.
    snd_pcm_start(s.capture);
    // Still true from an earlier close, so it must be cleared before the thread starts, or Service
    // would return at once.
    s.stop = false;
    s.exceptionTold = false;
    s.open = true;
    s.thread = std::thread(Service, &s);
    return true;
}

void Close()
{
    Stream& s = TheStream();
    std::lock_guard lock(s.mutex);
    // Waits for the service thread to end, so Close must not be called from that thread, for
    // instance from a block probe.
    CloseLocked(s);
}

bool IsOpen()
{
    return TheStream().open.load();
}
double SampleRate()
{
    return TheStream().open.load() ? TheStream().rate : 0.0;
}
void Pause()
{
    // Neither Open nor Close resets this flag, so a stream opened while paused stays silent until
    // Resume.
    TheStream().paused = true;
}
void Resume()
{
    TheStream().paused = false;
}
int LastError()
{
    return TheStream().lastError;
}
void SetBlockProbe(BlockProbe probe)
{
    TheStream().probe = probe;
}
} // namespace kestrune::alsa
