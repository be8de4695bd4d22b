// Register/Unregister of the listener interfaces: each calls its owner's add or remove
// operation, and nothing without an owner; FireFirstOutput.
#include "engine/EngineListeners.h"

#include "engine/CInst.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"

void FireFirstOutput(CInst* component)
{
    if (CInstOutput* out = component->GetOutput(0))
        out->L2R_TriggerId(component->NewStamp());
}

#define KESTRUNE_LISTENER_REGISTRATION(Interface, Add, Remove)                                     \
    void Interface::Register()                                                                     \
    {                                                                                              \
        if (m_pSynth)                                                                              \
            m_pSynth->Add(this);                                                                   \
    }                                                                                              \
    void Interface::Unregister()                                                                   \
    {                                                                                              \
        if (m_pSynth)                                                                              \
            m_pSynth->Remove(this);                                                                \
    }

KESTRUNE_LISTENER_REGISTRATION(IAboutToCloseListener, AddAboutToCloseListener,
                               RemoveAboutToCloseListener)
KESTRUNE_LISTENER_REGISTRATION(IAfterLoadListener, AddAfterLoadListener, RemoveAfterLoadListener)
KESTRUNE_LISTENER_REGISTRATION(IAudioDeviceListener, AddAudioDeviceListener,
                               RemoveAudioDeviceListener)
KESTRUNE_LISTENER_REGISTRATION(ISampleRateListener, AddSampleRateListener, RemoveSampleRateListener)
KESTRUNE_LISTENER_REGISTRATION(IMainSoundProcessListener, AddMainSoundProcessListener,
                               RemoveMainSoundProcessListener)
KESTRUNE_LISTENER_REGISTRATION(IMidiInputListener, AddMidiInputListener, RemoveMidiInputListener)
KESTRUNE_LISTENER_REGISTRATION(IMidiOutputListener, AddMidiOutputListener, RemoveMidiOutputListener)
KESTRUNE_LISTENER_REGISTRATION(IPreCompileListener, AddPreCompileListener, RemovePreCompileListener)
KESTRUNE_LISTENER_REGISTRATION(IBufferedInput, AddBufferedInput, RemoveBufferedInput)
KESTRUNE_LISTENER_REGISTRATION(IStreamEndPoint, AddStreamEndPoint, RemoveStreamEndPoint)
KESTRUNE_LISTENER_REGISTRATION(IPolyStreamStartPoint, AddPolyStreamStartPoint,
                               RemovePolyStreamStartPoint)
