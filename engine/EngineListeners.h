// The small interfaces through which components hear of engine-wide events (about to close,
// loaded, audio devices, sample rate, main sound process, MIDI devices, pre-compile, block
// start and end, stream end points, poly start points). A component derives an interface as an
// additional base, hands its engine to the interface's constructor and calls Register() (in
// its constructor or RegisterWithSynth) and Unregister() (in UnregisterFromSynth or its
// destructor). The engine keeps one list per interface and calls the members in list order;
// the lists and notifications are on CSynth. Register/Unregister do nothing without an owner.
#pragma once

#include <cstdint>

class CInst;
class CSynth;
class CSoundProcess;
struct MidiMessage;
struct StreamCodeBuffer;

// The common body of the notification slots that only fire (ticks, after load, about to
// close): output 0 of the component, when it has one, triggers with a new stamp.
void FireFirstOutput(CInst* component);

class IAboutToCloseListener
{
  public:
    explicit IAboutToCloseListener(CSynth* owner) : m_pSynth(owner) {}
    virtual ~IAboutToCloseListener() = default;
    virtual void OnAboutToClose() {}
    virtual bool IsDelayingClose() { return false; }
    void Register();
    void Unregister();
    CSynth* m_pSynth;
};

class IAfterLoadListener
{
  public:
    explicit IAfterLoadListener(CSynth* owner) : m_pSynth(owner) {}
    virtual ~IAfterLoadListener() = default;
    virtual void OnAfterLoad() {}
    void Register();
    void Unregister();
    CSynth* m_pSynth;
};

class IAudioDeviceListener
{
  public:
    explicit IAudioDeviceListener(CSynth* owner) : m_pSynth(owner) {}
    virtual ~IAudioDeviceListener() = default;
    virtual void OnAudioDeviceListChanged() = 0;
    virtual void OnAudioStateChanged() = 0;
    void Register();
    void Unregister();
    CSynth* m_pSynth;
};

class ISampleRateListener
{
  public:
    explicit ISampleRateListener(CSynth* owner) : m_pSynth(owner) {}
    virtual ~ISampleRateListener() = default;
    virtual void OnSampleRateChanged() {}
    void Register();
    void Unregister();
    CSynth* m_pSynth;
};

class IMainSoundProcessListener
{
  public:
    explicit IMainSoundProcessListener(CSynth* owner) : m_pSynth(owner) {}
    virtual ~IMainSoundProcessListener() = default;
    virtual void OnMainSoundProcessChanged() {}
    void Register();
    void Unregister();
    CSynth* m_pSynth;
};

class IMidiInputListener
{
  public:
    explicit IMidiInputListener(CSynth* owner) : m_pSynth(owner) {}
    virtual ~IMidiInputListener() = default;
    virtual void OnMidiInput(MidiMessage* message) = 0;
    virtual void OnMidiInDevicesChanged() = 0;
    virtual void SelectMidiInDevice(int index) = 0;
    virtual void OnMidiInDeviceOpenFailed(int index) = 0;
    void Register();
    void Unregister();
    CSynth* m_pSynth;
};

class IMidiOutputListener
{
  public:
    explicit IMidiOutputListener(CSynth* owner) : m_pSynth(owner) {}
    virtual ~IMidiOutputListener() = default;
    virtual void OnMidiOutDevicesChanged() = 0;
    virtual void SelectMidiOutDevice(int index) = 0;
    virtual void OnMidiOutDeviceOpenFailed(int index) = 0;
    void Register();
    void Unregister();
    CSynth* m_pSynth;
};

class IPreCompileListener
{
  public:
    explicit IPreCompileListener(CSynth* owner) : m_pSynth(owner) {}
    virtual ~IPreCompileListener() = default;
    virtual void OnPreCompile() {}
    void Register();
    void Unregister();
    CSynth* m_pSynth;
};

class IBufferedInput
{
  public:
    explicit IBufferedInput(CSynth* owner) : m_pSynth(owner) {}
    virtual ~IBufferedInput() = default;
    virtual void OnBlockStart(int frames) = 0;
    void Register();
    void Unregister();
    CSynth* m_pSynth;
};

class IStreamEndPoint
{
  public:
    explicit IStreamEndPoint(CSynth* owner) : m_pSynth(owner) {}
    virtual ~IStreamEndPoint() = default;
    virtual void Compile(uint32_t stamp, uint8_t* data, int section, StreamCodeBuffer* code,
                         int* position) = 0;
    virtual void AllocateOffsets(uint32_t stamp, int* offset) = 0;
    virtual void InitData(uint32_t stamp, CSoundProcess* process, int lane) = 0;
    virtual void OnBlockEnd(int frames) = 0;
    virtual void BeforeBlockEvents(int frames) = 0;
    virtual void AfterBlockEvents(int frames) = 0;
    void Register();
    void Unregister();
    CSynth* m_pSynth;
};

class IPolyStreamStartPoint
{
  public:
    explicit IPolyStreamStartPoint(CSynth* owner) : m_pSynth(owner) {}
    virtual ~IPolyStreamStartPoint() = default;
    virtual void RebuildEndPoints(uint32_t stamp) = 0;
    virtual void RefreshEndPoints(uint32_t stamp) = 0;
    virtual void ReleaseVoices() = 0;
    virtual void SetVoiceFloat(int offset, float value) = 0;
    virtual bool HasVoiceProcess(CSoundProcess* process) = 0;
    // An end point that goes away leaves the start point's list.
    virtual void ForgetEndPoint(class IPolyStreamEndPoint* /*endPoint*/) {}
    void Register();
    void Unregister();
    CSynth* m_pSynth;
};
