// CSynth, the engine root, as far as the component model needs it: the stamp counter, the
// fan-out depth of multi-link triggers, the third mutex (guards the summing of float-array
// inputs), the engine state, the relink list filled while a plugin loads, the hold-redraw
// counter, the allocating-offsets flag of poly end points, the live value receivers, the
// active module GUI and the viewed module, the listener lists of the engine interfaces and
// the seam to the trigger queue. The engine runtime (block runner, scheduler, devices, code
// buffers) is built onto this class; members are plain so that it can grow without churn.
//
// LockEngine/UnlockEngine: the one recursive engine lock of the process. The engine owns its
// timed-event scheduler; the stream-code runner's seams (HasStreamCode, RunStreamCode,
// CheckVoiceSoundProcesses) are what the scheduler's block calls.
#pragma once

#include "engine/CEngineState.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class CInst;
class CInstCustom;
class CSoundProcess;
class CTimedEventBase;
class IValueReceiver;
class IAboutToCloseListener;
class IAfterLoadListener;
class IAudioDeviceListener;
class ISampleRateListener;
class IMainSoundProcessListener;
class IMidiInputListener;
class IMidiOutputListener;
class IPreCompileListener;
class IBufferedInput;
class IStreamEndPoint;
class IPolyStreamStartPoint;
struct StreamCodeBuffer;
class TimedEventScheduler;

void LockEngine();
void UnlockEngine();
// Waits at most ms for the engine lock; true when it is now held.
bool TryLockEngineFor(int ms);
// Holds the engine lock for a scope.
struct EngineLock
{
    EngineLock() { LockEngine(); }
    ~EngineLock() { UnlockEngine(); }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;
};

// The load or save progress counter a component record honours.
class IProgressCounter
{
public:
    virtual ~IProgressCounter() = default;
    virtual bool IsCancelled() = 0;
    virtual void Step(bool pumpMessages) = 0;
};

// Where deferred events go (the scheduler's trigger heap); it takes ownership.
class ITriggerQueue
{
public:
    virtual ~ITriggerQueue() = default;
    virtual void QueueTrigger(CTimedEventBase* event) = 0;
};

class CSynth
{
public:
    CSynth();
    virtual ~CSynth();
    CSynth(const CSynth&) = delete;
    CSynth& operator=(const CSynth&) = delete;

    // Increments the stamp counter and answers the new value.
    uint32_t NewStamp() { return ++m_stampCounter; }
    CEngineState* GetEngineState() const { return m_pEngineState; }
    // Hands the event to the trigger queue when one is set, else to the scheduler's trigger heap.
    void QueueTrigger(CTimedEventBase* event);
    double GetSchedulerTime() const;
    TimedEventScheduler* GetScheduler() const { return m_pScheduler; }
    // The scheduler takes ownership.
    void PostTimedEvent(CTimedEventBase* event);
    void PostTimedTrigger(CTimedEventBase* event);
    // Removes the events aimed at a component that goes away.
    void CancelTimedEvents(CInst* component);
    // Drops the component's queued redraw requests (the redraw queue is not built yet).
    void DropRedrawRequests(CInst*) {}
    // Sends the queued redraw requests (the redraw queue is not built yet).
    void FlushRedrawRequests() {}

    // ---- the stream-code runner as the scheduler's block sees it ----
    virtual bool HasStreamCode() const { return false; }
    virtual void RunStreamCode(int /*frames*/, float** /*outputs*/, int /*offset*/, bool /*playing*/,
                               bool /*replace*/)
    {
    }
    virtual void CheckVoiceSoundProcesses(int /*frames*/) {}

    bool IsLiveValueReceiver(IValueReceiver* receiver) const;
    void AddValueReceiver(IValueReceiver* receiver);
    void RemoveValueReceiver(IValueReceiver* receiver);

    // ---- listener lists: add appends unless listed, remove takes out the first equal entry ----
    void AddAboutToCloseListener(IAboutToCloseListener* l);
    void RemoveAboutToCloseListener(IAboutToCloseListener* l);
    void AddAfterLoadListener(IAfterLoadListener* l);
    void RemoveAfterLoadListener(IAfterLoadListener* l);
    void AddAudioDeviceListener(IAudioDeviceListener* l);
    void RemoveAudioDeviceListener(IAudioDeviceListener* l);
    void AddSampleRateListener(ISampleRateListener* l);
    void RemoveSampleRateListener(ISampleRateListener* l);
    void AddMainSoundProcessListener(IMainSoundProcessListener* l);
    void RemoveMainSoundProcessListener(IMainSoundProcessListener* l);
    void AddMidiInputListener(IMidiInputListener* l);
    void RemoveMidiInputListener(IMidiInputListener* l);
    void AddMidiOutputListener(IMidiOutputListener* l);
    void RemoveMidiOutputListener(IMidiOutputListener* l);
    void AddPreCompileListener(IPreCompileListener* l);
    void RemovePreCompileListener(IPreCompileListener* l);
    void AddBufferedInput(IBufferedInput* l);
    void RemoveBufferedInput(IBufferedInput* l); // under the engine lock
    void AddStreamEndPoint(IStreamEndPoint* l);
    void RemoveStreamEndPoint(IStreamEndPoint* l);
    void AddPolyStreamStartPoint(IPolyStreamStartPoint* l);
    void RemovePolyStreamStartPoint(IPolyStreamStartPoint* l);
    bool IsPolyStreamStartPoint(IPolyStreamStartPoint* l) const;
    void AddPolyStreamEndPoint(CInst* c);
    void RemovePolyStreamEndPoint(CInst* c);
    void AddKeyDownListener(CInst* c);
    void RemoveKeyDownComponent(CInst* c);
    void AddKeyUpListener(CInst* c);
    void RemoveKeyUpComponent(CInst* c);
    void AddVoiceSoundProcess(CSoundProcess* p); // under the engine lock
    void RemoveSoundProcess(CSoundProcess* p);   // under the engine lock
    void AddVstInput(CInst* c);
    void RemoveVstInput(CInst* c); // under the engine lock
    void AddVstOutput(CInst* c);
    void RemoveVstOutput(CInst* c); // under the engine lock
    // No duplicate test; false for null. Remove takes out every equal entry.
    bool AddPresetManager(CInst* manager);
    bool RemovePresetManager(CInst* manager);

    // ---- notifications, in list order ----
    void NotifyAboutToClose();
    void NotifyAfterLoad();
    void NotifyAudioDeviceListChanged();
    void NotifyAudioStateChanged();
    void NotifySampleRateChanged();
    void NotifyMainSoundProcessChanged();
    void NotifyMidiInDevicesChanged();
    void NotifyMidiOutDevicesChanged();
    // The listeners' slot; the rebuild that follows belongs to the block runner.
    void NotifyPreCompile();
    void NotifyBlockStart(int frames);
    void AllocateStreamEndPointOffsets(uint32_t stamp, int* offset);
    void CompileStreamEndPoints(uint32_t stamp, uint8_t* data, int section, StreamCodeBuffer* code, int* position);
    void InitStreamEndPointData(uint32_t stamp, CSoundProcess* process, int lane);
    void NotifyBeforeBlockEvents(int frames);
    void NotifyAfterBlockEvents(int frames);

    // The about-to-close handshake lets pending timer messages through while a listener delays
    // the close: the pump handles one message and answers false when none is pending.
    static void SetAboutToCloseMessagePump(std::function<bool()> pumpOne);

    uint32_t m_stampCounter = 0;
    int32_t m_fanOutDepth = 0;
    std::recursive_mutex m_thirdMutex;
    CEngineState* m_pEngineState;
    bool m_loadingPlugin = false;
    std::vector<CInst*> m_relinkList;
    int32_t m_holdRedrawCount = 0;
    bool m_allocatingOffsets = false;
    bool m_shuttingDown = false;
    CInstCustom* m_pRootModule = nullptr;   // not owned here yet
    CInstCustom* m_pViewedModule = nullptr; // the module the editor shows
    CInst* m_pActiveModuleGui = nullptr;    // the module GUI that last had a schematic mouse event
    IProgressCounter* m_pProgress = nullptr;
    ITriggerQueue* m_pTriggerQueue = nullptr;
    TimedEventScheduler* m_pScheduler;
    int32_t m_sampleRate = 44100;
    bool m_silenced = false;
    // Orders ticks against redraws; taken after the engine lock, never before it.
    std::recursive_mutex m_redrawMutex;
    std::vector<IValueReceiver*> m_valueReceivers;

    std::vector<IAboutToCloseListener*> m_aboutToCloseListeners;
    std::vector<IAfterLoadListener*> m_afterLoadListeners;
    std::vector<IAudioDeviceListener*> m_audioDeviceListeners;
    std::vector<ISampleRateListener*> m_sampleRateListeners;
    std::vector<IMainSoundProcessListener*> m_mainSoundProcessListeners;
    std::vector<IMidiInputListener*> m_midiInputListeners;
    std::vector<IMidiOutputListener*> m_midiOutputListeners;
    std::vector<IPreCompileListener*> m_preCompileListeners;
    std::vector<IBufferedInput*> m_bufferedInputs;
    std::vector<IStreamEndPoint*> m_streamEndPoints;
    std::vector<IPolyStreamStartPoint*> m_polyStreamStartPoints;
    std::vector<CInst*> m_polyStreamEndPoints;
    std::vector<CInst*> m_keyDownComponents;
    std::vector<CInst*> m_keyUpComponents;
    std::vector<CSoundProcess*> m_voiceSoundProcesses;
    std::vector<CInst*> m_vstInputs;
    std::vector<CInst*> m_vstOutputs;
    std::vector<CInst*> m_presetManagers;

    // ---- module GUI ----
    // Cleared while a plugin header is read, set again after the plugin's load: module GUIs
    // tell their panels about view-area changes only while it is set.
    bool m_loaded = true;
    // The editor window's host interface for in-place controls; null while no editor window
    // shows the schematic (module GUIs then answer no window area of their own).
    class ISchematicControlParent* m_pSchematicControlParent = nullptr;

    // ---- wireless ----
    // Every wireless sender of the schematic, in registration order (schematic/CInstWirelessOut.h;
    // the code is in schematic/CInstWirelessSearch.cpp).
    std::vector<class CInstWirelessOut*> m_wirelessOuts;
    // After the whole schematic is read: every sender takes the receivers its saved paths
    // name, or searches them.
    void ResolveWirelessPaths();
    // Every sender searches its receivers again, under the engine lock (the edit rebuild).
    void RefreshWireless();
    // Every sender lets go of its receivers (the start of the engine's destruction).
    void DisconnectAllWireless();
};
