// The audio device seam of the engine: the process-wide driver layer that opens the two kinds
// of device the engine drives outside the plugin (a multichannel float driver in the manner of
// ASIO, and a 16-bit stereo duplex stream in the manner of DirectSound), and what the engine
// asks of the selector components that the user places in a schematic to choose a device.
//
// The real layers (JACK for the driver, ALSA for the duplex stream) install themselves with
// SetAudioDriverLayer; tests install a double. Without a layer nothing opens. A layer calls
// ProcessAsioBuffers from its driver thread and DirectSoundDuplexCallback from its stream
// thread; both find their engine through the process-wide device state (CSynthAudio.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSoundProcess;
class CSynth;

class IAudioDriverLayer
{
  public:
    virtual ~IAudioDriverLayer() = default;
    // The driver: opened for a window, started, closed. Open answers true at once when the
    // same driver is open; each failure is reported by the layer itself.
    virtual bool OpenAsioDriver(int index, void* window) = 0;
    virtual bool StartAsioStream() = 0;
    virtual void CloseAsioDriver() = 0;
    // Asks the open driver for the rate; true without a driver.
    virtual bool SetAsioSampleRate(double rate) = 0;
    virtual double GetAsioSampleRate() = 0;
    virtual int GetAsioMinBufferSize() = 0;
    virtual int GetAsioMaxBufferSize() = 0;
    virtual int GetAsioPreferredBufferSize() = 0;
    virtual int GetAsioBufferGranularity() = 0;
    // The duplex stream; a device id of -1 takes the system default.
    virtual bool OpenDirectSoundDuplex(int inDevice, int outDevice, int sampleRate) = 0;
    virtual void CloseDirectSound() = 0;
    virtual double GetDirectSoundSampleRate() = 0; // 0 when not open

    // ---- names, channels and the device table (a layer without them has none) ----
    // The driver list's names, in index order.
    virtual void AppendAsioDriverNames(std::vector<std::string>* names) { (void)names; }
    // The open driver's channel counts (at most 32 each; 0 when none is open) and names.
    virtual int GetAsioInputCount() { return 0; }
    virtual int GetAsioOutputCount() { return 0; }
    virtual std::string GetAsioInputChannelName(int channel)
    {
        (void)channel;
        return {};
    }
    virtual std::string GetAsioOutputChannelName(int channel)
    {
        (void)channel;
        return {};
    }
    // Shows the open driver's control panel and reads its rate again; false when no driver is
    // open (ShowAsioControlPanel below then says so).
    virtual bool ShowAsioControlPanel() { return false; }
    // A batch preset change holds the audio: the driver stops until it resumes; the duplex
    // stream goes on writing silence.
    virtual void PauseAsio() {}
    virtual void ResumeAsio() {}
    virtual void PauseDirectSound() {}
    virtual void ResumeDirectSound() {}
    // The duplex stream's device table: the devices with capture (playback) channels, as
    // names with their table indices.
    virtual void ListDirectSoundInputDevices(std::vector<std::string>* names, std::vector<int>* ids)
    {
        (void)names;
        (void)ids;
    }
    virtual void ListDirectSoundOutputDevices(std::vector<std::string>* names,
                                              std::vector<int>* ids)
    {
        (void)names;
        (void)ids;
    }
};

// The installed layer, or null.
IAudioDriverLayer* GetAudioDriverLayer();

// Answers the previous layer; null removes it.
IAudioDriverLayer* SetAudioDriverLayer(IAudioDriverLayer* layer);

// A component whose compiled stream makes the audio of a device path.
class IAudioStreamSource
{
  public:
    virtual ~IAudioStreamSource() = default;
    virtual CSoundProcess* GetSoundProcess() = 0;
    virtual int32_t GetSampleCounter() = 0;
};

// A device selector (an option selector of devices): it has a device while an option is selected.
class IAudioDeviceSelector : public IAudioStreamSource
{
  public:
    virtual int GetSelectedIndex() = 0; // -1 when none
    virtual void ClearDevice() = 0;     // drops the selection
};

class IAsioInputSelector : public IAudioDeviceSelector
{
  public:
    // Selects the option without reopening the driver.
    virtual void SelectDevice(int index) = 0;
    // Takes the driver's input buffers of one block into its stream buffers.
    virtual void CopyInputBuffers(void** channelBuffers, int channels, int frames) = 0;
};

class IAsioOutputSelector : public IAudioDeviceSelector
{
  public:
    virtual void SelectDevice(int index) = 0;
    virtual bool IsDeviceRunning() = 0;
    // Runs the stream for one sample of the device block, then the remaining samples.
    virtual void StepSample(int sampleIndex, int channels) = 0;
    virtual void FinishBlock(int fromSample, int frames, int channels) = 0;
    // Writes the block into the driver's 32-bit channel buffers.
    virtual void CopyOut(void** channelBuffers, int channels, int frames) = 0;
};

class IDirectSoundOutputSelector : public IAudioDeviceSelector
{
  public:
    virtual int GetSelectedDeviceId() = 0; // -1 when none
    virtual bool IsDeviceRunning() = 0;
    virtual void StepSample(int frameIndex) = 0;
    virtual void FinishBlock(int fromFrame, int frames) = 0;
    // Writes the block as interleaved 16-bit stereo samples.
    virtual void CopyOut(int count, int16_t* samples) = 0;
};

class IDirectSoundInputSelector : public IAudioDeviceSelector
{
  public:
    virtual int GetSelectedDeviceId() = 0; // -1 when none
    // Converts count 16-bit samples (each divided by 32767) into its stream buffer.
    virtual void TakeSamples(int count, const int16_t* samples) = 0;
};

// The process-wide device state: 0 no device, 1 the duplex stream runs, 2 the driver runs.
enum AudioState : int32_t
{
    kAudioStateNone = 0,
    kAudioStateDirectSound = 1,
    kAudioStateAsio = 2,
};
int32_t GetAudioState();

// The driver's buffer sizes while it runs (state 2), else 0.
int GetAsioMinBufferSize();
int GetAsioMaxBufferSize();
int GetAsioPreferredBufferSize();
int GetAsioBufferGranularity();

// The driver's buffer switch (driver thread): the input floats of one block go to the
// input selector, the output floats are rendered; at most 32 channels each.
void ProcessAsioBuffers(float** inputs, float** outputs, int inputCount, int outputCount,
                        int frames);
// The same with one set of buffers for both directions.
void ProcessAsioBuffers(void** channelBuffers, int channels, int frames);
// The driver asks for a reset (command 2011 of the driver's window): the engine whose driver
// runs restarts it on the UI loop. Any thread; it only flags and posts.
inline constexpr int kAsioResetCommand = 2011;
void PostAsioResetRequest();
// Resets asked for and not handled yet (0 or 1).
int PendingAsioResetRequests();
// Holding and resuming every audio device for a batch preset change.
void PauseAudioDevices();
void ResumeAudioDevices();
// The duplex stream's callback (stream thread): count 16-bit samples in each direction.
void DirectSoundDuplexCallback(int count, const int16_t* input, int16_t* output);
// Close the driver or the stream when they run for the given engine, which stops being their
// owner (it is being destroyed).
void ReleaseAsioFor(CSynth* engine);
void ReleaseDirectSoundFor(CSynth* engine);
// The control panel of the open driver; "ASIO Error: No driver open" without one.
void ShowAsioControlPanel();
// The engines that own the driver and the duplex stream: the last engine that started one, or
// that an editor window's focus handed it to; null when none (or it was destroyed).
CSynth* GetAsioOwner();
CSynth* GetDirectSoundOwner();
// The focus handover (UI side): another engine's editor window got the focus. The driver
// stops for the old owner, its selections kept, and starts with the new owner's, preferring
// its input selector; the new engine owns it even when it has nothing to start. Null or the
// owner itself: nothing.
void SetAsioOwner(CSynth* engine);
// The same for the duplex stream: the old owner's stream stops (and starts again with its
// selections); a new owner with a device selected starts it with its own, a new owner
// without one takes the stream as it is, and its blocks (silent) are rendered for it. Null
// closes the stream and leaves no owner.
void SetDirectSoundOwner(CSynth* engine);
// An editor window of `engine` got the focus: both handovers, except in the hosted run modes
// (3 and 4), whose host owns the audio.
void HandAudioDevicesToFocusedEngine(CSynth* engine);
// The output selector whose driver runs (process-wide), or null.
IAsioOutputSelector* GetActiveAsioOutput();
