// The engine root's share in the component model: the engine lock, the stamp counter's owner,
// the trigger-queue seam, live value receivers and the listener lists with their
// notifications.
#include "engine/CSynth.h"

#include "engine/CTimedEventBase.h"
#include "engine/EngineListeners.h"
#include "engine/TimedEventScheduler.h"
#include "platform/runloop/RecursiveTimedMutex.h"
#include "components/stream/StreamInitContext.h"

#include <algorithm>

namespace
{
kestrune::RecursiveTimedMutex& EngineMutex()
{
    static kestrune::RecursiveTimedMutex m;
    return m;
}

std::function<bool()>& AboutToClosePump()
{
    static std::function<bool()> pump;
    return pump;
}

template <class T> void AddUnique(std::vector<T*>& list, T* item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

template <class T> void RemoveFirst(std::vector<T*>& list, T* item)
{
    auto found = std::find(list.begin(), list.end(), item);
    if (found != list.end())
        list.erase(found);
}
} // namespace

void LockEngine() { EngineMutex().lock(); }
void UnlockEngine() { EngineMutex().unlock(); }
bool TryLockEngineFor(int ms) { return EngineMutex().try_lock_for(std::chrono::milliseconds(ms)); }

CSynth::CSynth() : m_pEngineState(new CEngineState), m_pScheduler(nullptr)
{
    InitMidiTables();
    m_pScheduler = new TimedEventScheduler(this);
    InitStreams();
}

CSynth::~CSynth()
{
    m_pScheduler->Stop();
    ReleaseDevices();
    m_silenced = true;
    ReleaseStreams();
    delete m_pScheduler;
    delete m_pEngineState;
}

void CSynth::QueueTrigger(CTimedEventBase* event)
{
    if (m_pTriggerQueue)
        m_pTriggerQueue->QueueTrigger(event);
    else
        m_pScheduler->PostTrigger(event);
}

double CSynth::GetSchedulerTime() const { return m_pScheduler->GetTime(); }
void CSynth::PostTimedEvent(CTimedEventBase* event) { m_pScheduler->PostEvent(event); }
void CSynth::PostTimedTrigger(CTimedEventBase* event) { m_pScheduler->PostTrigger(event); }
void CSynth::CancelTimedEvents(CInst* component) { m_pScheduler->CancelEventsFor(component, true); }

bool CSynth::IsLiveValueReceiver(IValueReceiver* receiver) const
{
    return std::find(m_valueReceivers.begin(), m_valueReceivers.end(), receiver) != m_valueReceivers.end();
}
void CSynth::AddValueReceiver(IValueReceiver* receiver) { AddUnique(m_valueReceivers, receiver); }
void CSynth::RemoveValueReceiver(IValueReceiver* receiver) { RemoveFirst(m_valueReceivers, receiver); }

#define KESTRUNE_LIST_OPS(Add, Remove, Type, list) \
    void CSynth::Add(Type* item) { AddUnique(list, item); } \
    void CSynth::Remove(Type* item) { RemoveFirst(list, item); }
#define KESTRUNE_LOCKED_REMOVE_LIST_OPS(Add, Remove, Type, list) \
    void CSynth::Add(Type* item) { AddUnique(list, item); }      \
    void CSynth::Remove(Type* item)                              \
    {                                                            \
        EngineLock lock;                                         \
        RemoveFirst(list, item);                                 \
    }

KESTRUNE_LIST_OPS(AddAboutToCloseListener, RemoveAboutToCloseListener, IAboutToCloseListener, m_aboutToCloseListeners)
KESTRUNE_LIST_OPS(AddAfterLoadListener, RemoveAfterLoadListener, IAfterLoadListener, m_afterLoadListeners)
KESTRUNE_LIST_OPS(AddAudioDeviceListener, RemoveAudioDeviceListener, IAudioDeviceListener, m_audioDeviceListeners)
KESTRUNE_LIST_OPS(AddSampleRateListener, RemoveSampleRateListener, ISampleRateListener, m_sampleRateListeners)
KESTRUNE_LIST_OPS(AddMainSoundProcessListener, RemoveMainSoundProcessListener, IMainSoundProcessListener,
                  m_mainSoundProcessListeners)
KESTRUNE_LIST_OPS(AddMidiInputListener, RemoveMidiInputListener, IMidiInputListener, m_midiInputListeners)
KESTRUNE_LIST_OPS(AddMidiOutputListener, RemoveMidiOutputListener, IMidiOutputListener, m_midiOutputListeners)
KESTRUNE_LIST_OPS(AddPreCompileListener, RemovePreCompileListener, IPreCompileListener, m_preCompileListeners)
KESTRUNE_LOCKED_REMOVE_LIST_OPS(AddBufferedInput, RemoveBufferedInput, IBufferedInput, m_bufferedInputs)
KESTRUNE_LIST_OPS(AddStreamEndPoint, RemoveStreamEndPoint, IStreamEndPoint, m_streamEndPoints)
KESTRUNE_LIST_OPS(AddPolyStreamStartPoint, RemovePolyStreamStartPoint, IPolyStreamStartPoint, m_polyStreamStartPoints)
KESTRUNE_LIST_OPS(AddPolyStreamEndPoint, RemovePolyStreamEndPoint, CInst, m_polyStreamEndPoints)
KESTRUNE_LIST_OPS(AddKeyDownListener, RemoveKeyDownComponent, CInst, m_keyDownComponents)
KESTRUNE_LIST_OPS(AddKeyUpListener, RemoveKeyUpComponent, CInst, m_keyUpComponents)
KESTRUNE_LOCKED_REMOVE_LIST_OPS(AddVstInput, RemoveVstInput, CInst, m_vstInputs)
KESTRUNE_LOCKED_REMOVE_LIST_OPS(AddVstOutput, RemoveVstOutput, CInst, m_vstOutputs)

void CSynth::AddVoiceSoundProcess(CSoundProcess* p)
{
    EngineLock lock;
    AddUnique(m_voiceSoundProcesses, p);
}

void CSynth::RemoveSoundProcess(CSoundProcess* p)
{
    EngineLock lock;
    RemoveFirst(m_voiceSoundProcesses, p);
}

bool CSynth::IsPolyStreamStartPoint(IPolyStreamStartPoint* l) const
{
    return std::find(m_polyStreamStartPoints.begin(), m_polyStreamStartPoints.end(), l) !=
           m_polyStreamStartPoints.end();
}

bool CSynth::AddPresetManager(CInst* manager)
{
    if (!manager)
        return false;
    m_presetManagers.push_back(manager);
    return true;
}

bool CSynth::RemovePresetManager(CInst* manager)
{
    if (!manager)
        return false;
    std::erase(m_presetManagers, manager);
    return true;
}

void CSynth::SetAboutToCloseMessagePump(std::function<bool()> pumpOne) { AboutToClosePump() = std::move(pumpOne); }

void CSynth::NotifyAboutToClose()
{
    if (m_aboutToCloseListeners.empty())
        return;
    for (IAboutToCloseListener* l : m_aboutToCloseListeners)
        l->OnAboutToClose();
    for (;;)
    {
        bool delaying = false;
        for (IAboutToCloseListener* l : m_aboutToCloseListeners)
            if (l->IsDelayingClose())
            {
                delaying = true;
                break;
            }
        if (!delaying)
            return;
        // At most ten pending messages per pass, then ask again.
        auto& pump = AboutToClosePump();
        for (int pumped = 0; pump && pumped < 10 && pump(); ++pumped)
        {
        }
    }
}

void CSynth::NotifyAfterLoad()
{
    for (IAfterLoadListener* l : m_afterLoadListeners)
        l->OnAfterLoad();
}
void CSynth::NotifyAudioDeviceListChanged()
{
    for (IAudioDeviceListener* l : m_audioDeviceListeners)
        l->OnAudioDeviceListChanged();
}
void CSynth::NotifyAudioStateChanged()
{
    for (IAudioDeviceListener* l : m_audioDeviceListeners)
        l->OnAudioStateChanged();
}
void CSynth::NotifySampleRateChanged()
{
    for (ISampleRateListener* l : m_sampleRateListeners)
        l->OnSampleRateChanged();
}
void CSynth::NotifyMainSoundProcessChanged()
{
    for (IMainSoundProcessListener* l : m_mainSoundProcessListeners)
        l->OnMainSoundProcessChanged();
}
void CSynth::NotifyMidiInDevicesChanged()
{
    for (IMidiInputListener* l : m_midiInputListeners)
        l->OnMidiInDevicesChanged();
}
void CSynth::NotifyMidiOutDevicesChanged()
{
    for (IMidiOutputListener* l : m_midiOutputListeners)
        l->OnMidiOutDevicesChanged();
}
void CSynth::NotifyPreCompile()
{
    for (IPreCompileListener* l : m_preCompileListeners)
        l->OnPreCompile();
    RebuildAfterPreCompile();
}
void CSynth::NotifyBlockStart(int frames)
{
    for (IBufferedInput* l : m_bufferedInputs)
        l->OnBlockStart(frames);
}
void CSynth::AllocateStreamEndPointOffsets(uint32_t stamp, int* offset)
{
    for (IStreamEndPoint* l : m_streamEndPoints)
        l->AllocateOffsets(stamp, offset);
}
void CSynth::CompileStreamEndPoints(uint32_t stamp, uint8_t* data, int section, StreamCodeBuffer* code,
                                    int* position)
{
    for (IStreamEndPoint* l : m_streamEndPoints)
        l->Compile(stamp, data, section, code, position);
}
void CSynth::InitStreamEndPointData(uint32_t stamp, CSoundProcess* process, int lane)
{
    for (IStreamEndPoint* l : m_streamEndPoints)
        l->InitData(stamp, process, lane);
}
void CSynth::NotifyBeforeBlockEvents(int frames)
{
    for (IStreamEndPoint* l : m_streamEndPoints)
        l->BeforeBlockEvents(frames);
}
void CSynth::NotifyAfterBlockEvents(int frames)
{
    for (IStreamEndPoint* l : m_streamEndPoints)
        l->AfterBlockEvents(frames);
}
