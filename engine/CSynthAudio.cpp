// The engine's own audio outside the plugin: starting and stopping the driver device or the
// duplex stream that the selector components choose, which sound process and sample counter
// count as active, the two device callbacks with the load meter, and the sample rate with its
// listeners. In the plugin (run mode 2) the host drives the audio: the start and stop
// operations do nothing there, and only the sample rate is kept.
//
// The device state is process-wide: at most one device runs, for one engine. The driver's
// callback finds its engine through the process-wide driver targets, the duplex stream's
// through the stream's engine. Starts, stops and rate changes run on the UI side under the
// engine lock (the driver stop also under the transport mutex, taken first). The callbacks
// take the engine lock only around the scheduler's block, and wait for it in slices while
// their device is still wanted: a stop closes the device under the engine lock, and a device
// layer that waits for its callback to return must not find the callback waiting for that lock.
//
// Each device also has an owner engine, the one that last started it: when another engine's
// editor window gets the focus, the device stops for its owner and starts for the new one
// (the focus handover). Destroying an engine gives up what it owns.
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"

#include "code/asm/StreamCodeCrash.h"
#include "engine/CSynthStreams.h"
#include "engine/EngineListeners.h"
#include "engine/TimedEventScheduler.h"
#include "platform/app/RunMode.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace
{
constexpr int kDefaultSampleRate = 44100;
constexpr int kEngineLockSliceMs = 5;

struct AudioDeviceState
{
    std::atomic<IAudioDriverLayer*> m_layer{nullptr};
    std::atomic<int32_t> m_state{kAudioStateNone};
    // The driver targets while the driver runs.
    std::atomic<IAsioInputSelector*> m_asioIn{nullptr};
    std::atomic<IAsioOutputSelector*> m_asioOut{nullptr};
    std::atomic<CSynth*> m_asioEngine{nullptr};
    // The engine the duplex stream runs for.
    std::atomic<CSynth*> m_directSoundEngine{nullptr};
    // The owners: the engine that last started a device or was handed it by the focus. They
    // outlive a stop (the focus handover stops and starts for them) but not their engine.
    std::atomic<CSynth*> m_asioOwner{nullptr};
    std::atomic<CSynth*> m_directSoundOwner{nullptr};
    // A driver reset asked for and not handled yet.
    std::atomic<int> m_resetPending{0};
};

AudioDeviceState& Devices()
{
    static AudioDeviceState state;
    return state;
}

bool IsRunning(int32_t state)
{
    return Devices().m_state.load() == state;
}

bool HasDevice(IAudioDeviceSelector* selector)
{
    return selector && selector->GetSelectedIndex() >= 0;
}

void ClearSelections(IAudioDeviceSelector* input, IAudioDeviceSelector* output)
{
    for (IAudioDeviceSelector* selector : {input, output})
        if (selector)
            selector->ClearDevice();
}

int DeviceOf(IAudioDeviceSelector* selector)
{
    return selector ? selector->GetSelectedIndex() : -1;
}

// The engine lock a device callback took, released when the scope ends. An exception out of a
// block goes to the device layer, which goes on with the next block: the lock must not stay
// with its thread.
class HeldEngineLock
{
  public:
    explicit HeldEngineLock(bool held) : m_held(held) {}
    ~HeldEngineLock()
    {
        if (m_held)
            UnlockEngine();
    }
    HeldEngineLock(const HeldEngineLock&) = delete;
    HeldEngineLock& operator=(const HeldEngineLock&) = delete;
    explicit operator bool() const { return m_held; }

  private:
    bool m_held;
};

// Takes the engine lock unless the device stops meanwhile; held while the answer lives.
template <class StillWanted> HeldEngineLock LockEngineWhile(StillWanted stillWanted)
{
    while (!TryLockEngineFor(kEngineLockSliceMs))
        if (!stillWanted())
            return HeldEngineLock(false);
    if (stillWanted())
        return HeldEngineLock(true);
    UnlockEngine();
    return HeldEngineLock(false);
}

void ClearChannels(void** channelBuffers, int channels, int frames)
{
    if (!channelBuffers || frames <= 0)
        return;
    for (int c = 0; c < channels; ++c)
        if (channelBuffers[c])
            std::memset(channelBuffers[c], 0, 4 * static_cast<size_t>(frames));
}

float SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

// A device's rate as the engine takes it: a rate the device cannot tell (0, or a value that is
// no rate at all) is the default rate.
int EngineRateOf(double rate)
{
    if (!std::isfinite(rate) || rate < 1.0 || rate > 1e9)
        return kDefaultSampleRate;
    return static_cast<int>(rate);
}

// What both starts do first: forget the last crash, and compile the streams when no device
// ran them yet.
void BeginDeviceStart(CSynth& engine)
{
    ClearStreamCodeCrashInfo();
    CSynthRooms::Runner(engine).m_crashReport.Empty();
    if (IsRunning(kAudioStateNone))
        engine.RebuildStreams(true);
}

void ForgetAsioTargets()
{
    AudioDeviceState& d = Devices();
    d.m_asioOut = nullptr;
    d.m_asioIn = nullptr;
    d.m_asioEngine = nullptr;
}

// Closes the duplex stream that runs for `engine` (null: for none) and leaves the state closed;
// a restart is the caller's. The callback stops waiting for the engine lock first, and the
// stream's thread is joined without this thread's hold on it, so a block that waits for the
// lock ends before the stream goes.
void CloseDuplexStream(CSynth* engine, bool resetSelectors)
{
    AudioDeviceState& d = Devices();
    {
        EngineLock lock;
        if (engine)
            CSynthRooms::Core(*engine).m_pScheduler->SetAudioRunning(false);
        d.m_directSoundEngine = nullptr;
    }
    if (IAudioDriverLayer* layer = d.m_layer.load())
        layer->CloseDirectSound();
    EngineLock lock;
    d.m_state = kAudioStateNone;
    if (engine && resetSelectors)
        ClearSelections(CSynthRooms::Devices(*engine).m_pDirectSoundInSelector,
                        CSynthRooms::Devices(*engine).m_pDirectSoundOutSelector);
}

// A destroyed engine owns no device any more; true when the device runs for it (the caller
// closes it).
bool LetGo(CSynth* engine, std::atomic<CSynth*>& owner, const std::atomic<CSynth*>& runsFor)
{
    if (!engine)
        return false;
    CSynth* expected = engine;
    owner.compare_exchange_strong(expected, nullptr);
    return runsFor.load() == engine;
}

// A device handed over by the focus now runs for `engine`: its output compiles what the
// schematic is now (a start compiles the running devices only, before this one ran, and the
// schematic may have changed since its code was last compiled), at the device's rate.
void FollowHandedDevice(CSynth& engine, int32_t state, const std::atomic<CSynth*>& runsFor)
{
    if (!IsRunning(state) || runsFor.load() != &engine)
        return;
    engine.RebuildStreams(true);
    engine.SyncSampleRateToDevice(false);
}
} // namespace

IAudioDriverLayer* SetAudioDriverLayer(IAudioDriverLayer* layer)
{
    return Devices().m_layer.exchange(layer);
}

IAudioDriverLayer* GetAudioDriverLayer()
{
    return Devices().m_layer.load();
}

void PostAsioResetRequest()
{
    // One reset at a time: a driver that asks again before the first is handled asks for the
    // same restart.
    if (Devices().m_resetPending.exchange(1) != 0)
        return;
    kestrune::UiLoop().Post(
        []
        {
            Devices().m_resetPending = 0;
            if (CSynth* engine = Devices().m_asioEngine.load())
                engine->HandleAsioResetRequest();
        });
}

int PendingAsioResetRequests()
{
    return Devices().m_resetPending.load();
}

void PauseAudioDevices()
{
    if (IAudioDriverLayer* layer = Devices().m_layer.load())
    {
        layer->PauseDirectSound();
        layer->PauseAsio();
    }
}

void ResumeAudioDevices()
{
    if (IAudioDriverLayer* layer = Devices().m_layer.load())
    {
        layer->ResumeDirectSound();
        layer->ResumeAsio();
    }
}

int32_t GetAudioState()
{
    return Devices().m_state.load();
}

IAsioOutputSelector* GetActiveAsioOutput()
{
    return Devices().m_asioOut.load();
}

#define KESTRUNE_ASIO_BUFFER_SIZE(Name)                                                            \
    int Name()                                                                                     \
    {                                                                                              \
        IAudioDriverLayer* layer = Devices().m_layer.load();                                       \
        return layer && IsRunning(kAudioStateAsio) ? layer->Name() : 0;                            \
    }
KESTRUNE_ASIO_BUFFER_SIZE(GetAsioMinBufferSize)
KESTRUNE_ASIO_BUFFER_SIZE(GetAsioMaxBufferSize)
KESTRUNE_ASIO_BUFFER_SIZE(GetAsioPreferredBufferSize)
KESTRUNE_ASIO_BUFFER_SIZE(GetAsioBufferGranularity)
#undef KESTRUNE_ASIO_BUFFER_SIZE

void ReleaseAsioFor(CSynth* engine)
{
    AudioDeviceState& d = Devices();
    // A posted reset runs on the UI loop under the UI lock and may still be restarting this
    // engine's driver: holding the lock waits for it, and a reset that runs later finds no
    // engine.
    kestrune::UiLock ui;
    if (!LetGo(engine, d.m_asioOwner, d.m_asioEngine))
        return;
    ForgetAsioTargets();
    if (IAudioDriverLayer* layer = d.m_layer.load())
        layer->CloseAsioDriver();
    d.m_state = kAudioStateNone;
}

void ReleaseDirectSoundFor(CSynth* engine)
{
    AudioDeviceState& d = Devices();
    // As for the driver: a focus handover in progress finishes first.
    kestrune::UiLock ui;
    if (!LetGo(engine, d.m_directSoundOwner, d.m_directSoundEngine))
        return;
    d.m_directSoundEngine = nullptr;
    if (IAudioDriverLayer* layer = d.m_layer.load())
        layer->CloseDirectSound();
    d.m_state = kAudioStateNone;
}

CSynth* GetAsioOwner()
{
    return Devices().m_asioOwner.load();
}

CSynth* GetDirectSoundOwner()
{
    return Devices().m_directSoundOwner.load();
}

void SetAsioOwner(CSynth* engine)
{
    AudioDeviceState& d = Devices();
    kestrune::UiLock ui;
    CSynth* old = d.m_asioOwner.load();
    if (!engine || engine == old)
        return;
    if (old)
        old->StopAsio(false);
    engine->StartAsio(true);
    d.m_asioOwner = engine;
    FollowHandedDevice(*engine, kAudioStateAsio, d.m_asioEngine);
}

void SetDirectSoundOwner(CSynth* engine)
{
    AudioDeviceState& d = Devices();
    kestrune::UiLock ui;
    CSynth* old = d.m_directSoundOwner.load();
    if (engine == old)
        return;
    if (old && !engine)
    {
        if (IsRunning(kAudioStateDirectSound))
        {
            CSynth* running = d.m_directSoundEngine.load();
            CloseDuplexStream(running, false);
            if (running)
            {
                EngineLock lock;
                running->NotifyAudioStateChanged();
            }
        }
        d.m_directSoundOwner = nullptr;
        return;
    }
    if (old)
    {
        // Stops and starts again with the old owner's selections.
        old->StopDirectSound(false);
        if (!engine->HasDirectSoundDevice())
        {
            // The new owner takes the stream as it runs: its blocks are rendered for the new
            // owner, which has nothing to play, and the old owner's events go by its clock.
            EngineLock lock;
            if (IsRunning(kAudioStateDirectSound) && d.m_directSoundEngine.load() == old)
            {
                CSynthRooms::Core(*old).m_pScheduler->SetAudioRunning(false);
                d.m_directSoundEngine = engine;
            }
            d.m_directSoundOwner = engine;
            return;
        }
    }
    engine->StartDirectSound();
    d.m_directSoundOwner = engine;
    FollowHandedDevice(*engine, kAudioStateDirectSound, d.m_directSoundEngine);
}

void HandAudioDevicesToFocusedEngine(CSynth* engine)
{
    const int mode = GetRunMode();
    if (mode == kRunModeFLStudio || mode == kRunModeFLStudioAlt)
        return;
    SetAsioOwner(engine);
    SetDirectSoundOwner(engine);
}

void ShowAsioControlPanel()
{
    IAudioDriverLayer* layer = Devices().m_layer.load();
    if (!layer || !layer->ShowAsioControlPanel())
        kestrune::ShowMessage("ASIO Error: No driver open");
}

void ProcessAsioBuffers(void** channelBuffers, int channels, int frames)
{
    auto** buffers = reinterpret_cast<float**>(channelBuffers);
    ProcessAsioBuffers(buffers, buffers, channels, channels, frames);
}

void ProcessAsioBuffers(float** inputs, float** outputs, int inputCount, int outputCount,
                        int frames)
{
    AudioDeviceState& d = Devices();
    auto** outputBuffers = reinterpret_cast<void**>(outputs);
    IAsioOutputSelector* output = d.m_asioOut.load();
    CSynth* engine = d.m_asioEngine.load();
    if (!output || !engine)
    {
        ClearChannels(outputBuffers, outputCount, frames);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto wanted = [&] { return IsRunning(kAudioStateAsio) && d.m_asioOut.load() == output; };
    // The block's lists change on the UI side under the engine lock: walk them under it. The
    // rate changes under it too: the load measurement takes it from there.
    if (!wanted())
    {
        ClearChannels(outputBuffers, outputCount, frames);
        return;
    }
    float seconds = 0;
    {
        HeldEngineLock lock = LockEngineWhile(wanted);
        if (!lock)
        {
            ClearChannels(outputBuffers, outputCount, frames);
            return;
        }
        engine->NotifyBlockStart(frames);
        if (IAsioInputSelector* input = d.m_asioIn.load(); input && inputs)
            input->CopyInputBuffers(reinterpret_cast<void**>(inputs), inputCount, frames);
        CSynthRooms::Core(*engine).m_pScheduler->RunDeviceBlock(outputBuffers, outputCount, frames);
        for (IStreamEndPoint* p : CSynthRooms::Listeners(*engine).m_streamEndPoints)
            p->OnBlockEnd(frames);
        seconds = static_cast<float>(frames) / CSynthRooms::Devices(*engine).m_sampleRate;
    }
    CSynthRooms::Devices(*engine).m_loadMeter.AddMeasurement(SecondsSince(start), seconds);
}

void DirectSoundDuplexCallback(int count, const int16_t* input, int16_t* output)
{
    CSynth* engine = Devices().m_directSoundEngine.load();
    if (!engine)
    {
        if (output && count > 0)
            std::memset(output, 0, sizeof(int16_t) * static_cast<size_t>(count));
        return;
    }
    if (input)
        engine->ReceiveDirectSoundInput(count, input);
    if (output)
        engine->RenderDirectSoundOutput(count, output);
}

void CSynth::ReleaseDevices()
{
    DetachMidiInReceiver(this);
    ReleaseAsioFor(this);
    ReleaseDirectSoundFor(this);
}

int CSynth::CollectStreamOutputDevices(IStreamOutputDevice** devices) const
{
    int n = 0;
    auto add = [&](IStreamOutputDevice* device)
    {
        for (int i = 0; i < n; ++i)
            if (devices[i] == device)
                return;
        if (device && n < kStreamOutputDeviceKinds)
            devices[n++] = device;
    };
    add(m_runner.m_pStreamOutputDevice);
    if (IsRunning(kAudioStateAsio) && HasDevice(m_devices.m_pAsioOutSelector))
        add(dynamic_cast<IStreamOutputDevice*>(m_devices.m_pAsioOutSelector));
    if (IsRunning(kAudioStateDirectSound))
        add(dynamic_cast<IStreamOutputDevice*>(m_devices.m_pDirectSoundOutSelector));
    return n;
}

namespace
{
// An engine slot of the FL Studio host side, set and cleared under the engine lock; a clear
// empties it only while it still names the component that clears it.
template <class T> void SetSlot(T** slot, T* value)
{
    EngineLock lock;
    *slot = value;
}
template <class T> void ClearSlot(T** slot, T* value)
{
    EngineLock lock;
    if (*slot == value)
        *slot = nullptr;
}
} // namespace

void CSynth::SetDevicelessOutput(IAudioStreamSource* source, IStreamOutputDevice* device)
{
    EngineLock lock;
    SetSlot(&m_devices.m_pDevicelessOutput, source);
    SetSlot(&m_runner.m_pStreamOutputDevice, device);
}

void CSynth::ClearDevicelessOutput(IAudioStreamSource* source, IStreamOutputDevice* device)
{
    EngineLock lock;
    ClearSlot(&m_devices.m_pDevicelessOutput, source);
    ClearSlot(&m_runner.m_pStreamOutputDevice, device);
}

void CSynth::SetHostAudioInput(CInst* input)
{
    SetSlot(&m_devices.m_pHostAudioInput, input);
}
void CSynth::ClearHostAudioInput(CInst* input)
{
    ClearSlot(&m_devices.m_pHostAudioInput, input);
}
void CSynth::SetHostVoices(IHostVoices* voices)
{
    SetSlot(&m_devices.m_pHostVoices, voices);
}
void CSynth::ClearHostVoices(IHostVoices* voices)
{
    ClearSlot(&m_devices.m_pHostVoices, voices);
}

bool CSynth::HasStreamOutputDevice() const
{
    IStreamOutputDevice* devices[kStreamOutputDeviceKinds];
    return CollectStreamOutputDevices(devices) > 0;
}

void CSynth::HandleAsioResetRequest()
{
    if (!IsRunning(kAudioStateAsio) || Devices().m_asioEngine.load() != this)
        return;
    StopAsio(false);
    StartAsio(false);
    if (!IsRunning(kAudioStateAsio))
    {
        // The driver could not be had again: nothing is left chosen that does not run.
        EngineLock lock;
        ClearSelections(m_devices.m_pAsioInSelector, m_devices.m_pAsioOutSelector);
        NotifyAudioStateChanged();
    }
    else
        RebuildStreams(true);
    SyncSampleRateToDevice(false);
}

void CSynth::StartAsio(bool preferInput)
{
    if (GetRunMode() >= kRunModePlugin ||
        (!m_devices.m_pAsioInSelector && !m_devices.m_pAsioOutSelector))
        return;
    BeginDeviceStart(*this);
    if (IsRunning(kAudioStateDirectSound))
        StopDirectSound(true);
    if (IsRunning(kAudioStateAsio))
        StopAsio(false);
    AudioDeviceState& d = Devices();
    {
        EngineLock lock;
        if (!IsRunning(kAudioStateNone))
            return;
        IAudioDeviceSelector* selector =
            preferInput && m_devices.m_pAsioInSelector
                ? static_cast<IAudioDeviceSelector*>(m_devices.m_pAsioInSelector)
                : static_cast<IAudioDeviceSelector*>(m_devices.m_pAsioOutSelector);
        if (!selector)
            return;
        const int device = selector->GetSelectedIndex();
        if (device >= 0)
        {
            d.m_asioIn = m_devices.m_pAsioInSelector;
            d.m_asioOut = m_devices.m_pAsioOutSelector;
            d.m_asioEngine = this;
            d.m_asioOwner = this;
            IAudioDriverLayer* layer = d.m_layer.load();
            if (!layer)
                kestrune::ShowMessage("ASIO Error: Couldn't open driver");
            else if (layer->OpenAsioDriver(device, nullptr) && layer->StartAsioStream())
            {
                d.m_state = kAudioStateAsio;
                if (selector == m_devices.m_pAsioInSelector && m_devices.m_pAsioOutSelector)
                    m_devices.m_pAsioOutSelector->SelectDevice(device);
                else if (selector == m_devices.m_pAsioOutSelector && m_devices.m_pAsioInSelector)
                    m_devices.m_pAsioInSelector->SelectDevice(device);
                NotifyAudioStateChanged();
            }
        }
    }
    if (IsRunning(kAudioStateAsio) && m_devices.m_pAsioOutSelector)
        m_core.m_pScheduler->SetAudioRunning(true);
}

void CSynth::StopAsio(bool resetSelectors)
{
    if (GetRunMode() == kRunModePlugin || !IsRunning(kAudioStateAsio))
        return;
    // The engine lock first: the transport mutex is taken inside it or alone.
    EngineLock lock;
    std::lock_guard transport(m_runner.m_transportMutex);
    ForgetAsioTargets();
    if (IAudioDriverLayer* layer = Devices().m_layer.load())
        layer->CloseAsioDriver();
    Devices().m_state = kAudioStateNone;
    if (resetSelectors)
        ClearSelections(m_devices.m_pAsioInSelector, m_devices.m_pAsioOutSelector);
    NotifyAudioStateChanged();
    m_core.m_pScheduler->SetAudioRunning(false);
}

void CSynth::StartDirectSound()
{
    if (GetRunMode() >= kRunModePlugin ||
        (!m_devices.m_pDirectSoundInSelector && !m_devices.m_pDirectSoundOutSelector))
        return;
    BeginDeviceStart(*this);
    if (IsRunning(kAudioStateAsio))
        StopAsio(true);
    if (IsRunning(kAudioStateDirectSound))
        StopDirectSound(false);
    if (!IsRunning(kAudioStateNone))
        return;
    AudioDeviceState& d = Devices();
    {
        EngineLock lock;
        const int in = m_devices.m_pDirectSoundInSelector
                           ? m_devices.m_pDirectSoundInSelector->GetSelectedDeviceId()
                           : -1;
        const int out = m_devices.m_pDirectSoundOutSelector
                            ? m_devices.m_pDirectSoundOutSelector->GetSelectedDeviceId()
                            : -1;
        if (in >= 0 || out >= 0)
        {
            d.m_directSoundEngine = this;
            IAudioDriverLayer* layer = d.m_layer.load();
            if (!layer)
                kestrune::ShowMessage("DirectSound Error: Direct Sound could not be started");
            else if (layer->OpenDirectSoundDuplex(in, out, m_devices.m_sampleRate))
            {
                d.m_state = kAudioStateDirectSound;
                d.m_directSoundOwner = this;
            }
            if (!IsRunning(kAudioStateDirectSound))
                d.m_directSoundEngine = nullptr;
        }
        NotifyAudioStateChanged();
    }
    if (IsRunning(kAudioStateDirectSound) && HasDevice(m_devices.m_pDirectSoundOutSelector))
        m_core.m_pScheduler->SetAudioRunning(true);
}

void CSynth::StopDirectSound(bool resetSelectors)
{
    if (GetRunMode() == kRunModePlugin || !IsRunning(kAudioStateDirectSound))
        return;
    CloseDuplexStream(this, resetSelectors);
    if (!resetSelectors)
        StartDirectSound();
    EngineLock lock;
    NotifyAudioStateChanged();
}

bool CSynth::SetSampleRate(int rate, bool force)
{
    if (!force && rate == m_devices.m_sampleRate)
        return false;
    const int previous = m_devices.m_sampleRate;
    {
        // A running device's callback reads the rate under the lock.
        EngineLock lock;
        m_devices.m_sampleRate = rate;
    }
    bool result = true;
    if (IsRunning(kAudioStateAsio))
    {
        IAudioDriverLayer* layer = Devices().m_layer.load();
        result = !layer || layer->SetAsioSampleRate(rate);
        if (!result)
        {
            StopAsio(false);
            {
                EngineLock lock;
                m_devices.m_sampleRate = previous;
            }
            StartAsio(true);
        }
    }
    else if (IsRunning(kAudioStateDirectSound))
        StopDirectSound(false); // starts again at the new rate
    NotifySampleRateChanged();
    return result;
}

bool CSynth::SyncSampleRateToDevice(bool force)
{
    IAudioDriverLayer* layer = Devices().m_layer.load();
    double rate = m_devices.m_sampleRate;
    if (layer && IsRunning(kAudioStateAsio))
        rate = layer->GetAsioSampleRate();
    else if (layer && IsRunning(kAudioStateDirectSound))
        rate = layer->GetDirectSoundSampleRate();
    return SetSampleRate(EngineRateOf(rate), force);
}

bool CSynth::HasAsioDevice() const
{
    return GetAsioDeviceIndex() >= 0;
}

bool CSynth::HasDirectSoundDevice() const
{
    return HasDevice(m_devices.m_pDirectSoundOutSelector) ||
           HasDevice(m_devices.m_pDirectSoundInSelector);
}

int CSynth::GetAsioDeviceIndex() const
{
    const int output = DeviceOf(m_devices.m_pAsioOutSelector);
    return output >= 0 ? output : DeviceOf(m_devices.m_pAsioInSelector);
}

int CSynth::GetDirectSoundOutDevice() const
{
    return DeviceOf(m_devices.m_pDirectSoundOutSelector);
}
int CSynth::GetDirectSoundInDevice() const
{
    return DeviceOf(m_devices.m_pDirectSoundInSelector);
}

CSoundProcess* CSynth::GetActiveSoundProcess() const
{
    if (IsRunning(kAudioStateAsio) && HasAsioDevice() && m_devices.m_pAsioOutSelector)
        return m_devices.m_pAsioOutSelector->GetSoundProcess();
    if (IsRunning(kAudioStateDirectSound) && m_devices.m_pDirectSoundOutSelector)
        return m_devices.m_pDirectSoundOutSelector->GetSoundProcess();
    // In the exported run modes the engine's own process is the one that runs.
    return m_devices.m_pDevicelessOutput && !IsExportedRunMode()
               ? m_devices.m_pDevicelessOutput->GetSoundProcess()
               : nullptr;
}

bool CSynth::IsStreamRunning() const
{
    return (IsRunning(kAudioStateAsio) && HasAsioDevice()) ||
           (IsRunning(kAudioStateDirectSound) && m_devices.m_pDirectSoundOutSelector) ||
           m_devices.m_pDevicelessOutput || IsExportedRunMode();
}

int CSynth::GetSampleCounter() const
{
    if (IsExportedRunMode())
        return m_runner.m_sampleCounter;
    if (m_devices.m_pDevicelessOutput)
        return m_devices.m_pDevicelessOutput->GetSampleCounter();
    if (IsRunning(kAudioStateAsio) && m_devices.m_pAsioOutSelector)
        return m_devices.m_pAsioOutSelector->GetSampleCounter();
    if (IsRunning(kAudioStateDirectSound) && m_devices.m_pDirectSoundOutSelector)
        return m_devices.m_pDirectSoundOutSelector->GetSampleCounter();
    return 0;
}

int CSynth::RenderDirectSoundOutput(int count, int16_t* samples)
{
    if (count <= 0 || !samples)
        return 0;
    const auto wanted = [this] { return Devices().m_directSoundEngine.load() == this; };
    bool play = false;
    int32_t rate = 0; // changes under the lock
    if (HeldEngineLock lock = LockEngineWhile(wanted))
    {
        play = !m_runner.m_silenced && HasDevice(m_devices.m_pDirectSoundOutSelector);
        rate = m_devices.m_sampleRate;
    }
    if (!play)
    {
        std::memset(samples, 0, sizeof(int16_t) * static_cast<size_t>(count));
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const int frames = count / 2;
    bool silent = true;
    // The block's lists change on the UI side under the engine lock: walk them under it.
    if (HeldEngineLock lock = LockEngineWhile(wanted))
    {
        NotifyBlockStart(frames);
        if (IsRunning(kAudioStateDirectSound) && HasStreamCode())
        {
            m_core.m_pScheduler->RunInt16Block(count, samples);
            silent = m_runner.m_silenced;
        }
        for (IStreamEndPoint* p : m_listeners.m_streamEndPoints)
            p->OnBlockEnd(frames);
    }
    if (silent)
        std::memset(samples, 0, sizeof(int16_t) * static_cast<size_t>(count));
    m_devices.m_loadMeter.AddMeasurement(SecondsSince(start),
                                         static_cast<float>(count) / (rate * 2.0f));
    return count;
}

void CSynth::ReceiveDirectSoundInput(int count, const int16_t* samples)
{
    if (count <= 0 || !samples || !IsRunning(kAudioStateDirectSound) ||
        !HasDevice(m_devices.m_pDirectSoundInSelector))
        return;
    const auto wanted = [this] { return Devices().m_directSoundEngine.load() == this; };
    if (HeldEngineLock lock = LockEngineWhile(wanted))
        m_devices.m_pDirectSoundInSelector->TakeSamples(count, samples);
}
