// The host family's component classes: the bridges of the plugin's audio and MIDI to its
// host, FL Studio's audio input, device-less output, voices and layered voices, and the
// components that show what the host tells (identity, transport, delay) and the computer
// keyboard's key events.
#include "components/host/CInstCustomTimer.h"
#include "components/host/CInstEngineEvents.h"
#include "components/host/CInstExternalDll.h"
#include "components/host/CInstFPMultiVoices.h"
#include "components/host/CInstFPOut.h"
#include "components/host/CInstFPVoices.h"
#include "components/host/CInstFrameDll.h"
#include "components/host/CInstHostTiming.h"
#include "components/host/CInstIsPlayingBool.h"
#include "components/host/CInstKeyDown.h"
#include "components/host/CInstMidiVstInput.h"
#include "components/host/CInstMidiVstOutput.h"
#include "components/host/CInstStreamFruityIn.h"
#include "components/host/CInstStreamVstInput.h"
#include "components/host/CInstStreamVstOutput.h"
#include "components/host/CInstVSTDelayCompensation.h"
#include "components/host/CInstVstHostInfo.h"
#include "components/host/CInstXSettings.h"
#include "engine/CEngineState.h"
#include "engine/ComponentFactory.h"

namespace
{
// The loaded-DLL map released a library: the external-DLL components that name it empty
// their results.
void OnDllFreed(CInst* component, const CString& dllName)
{
    auto* dll = dynamic_cast<CInstExternalDll*>(component);
    if (dll && dll->GetDllPath() == dllName)
        dll->ResetOutputs();
}
} // namespace

void RegisterHostFamily(ComponentClassRegistry& registry)
{
    CEngineState::SetDllFreedHandler(OnDllFreed);
    KESTRUNE_REGISTER_CLASS(registry, CInstExternalDll);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiVstInput);
    KESTRUNE_REGISTER_CLASS(registry, CInstMidiVstOutput);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamVstInput);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamVstOutput);
    KESTRUNE_REGISTER_CLASS(registry, CInstVSTDelayCompensation);
    KESTRUNE_REGISTER_CLASS(registry, CInstVstHostInfo);
    KESTRUNE_REGISTER_CLASS(registry, CInstIsPlayingBool);
    KESTRUNE_REGISTER_CLASS(registry, CInstKeyDown);
    KESTRUNE_REGISTER_CLASS(registry, CInstKeyUp);
    KESTRUNE_REGISTER_CLASS(registry, CInstSampleRate);
    KESTRUNE_REGISTER_CLASS(registry, CInstSetSampleRate);
    KESTRUNE_REGISTER_CLASS(registry, CInstTempo);
    KESTRUNE_REGISTER_CLASS(registry, CInstTimeSignature);
    KESTRUNE_REGISTER_CLASS(registry, CInstVstCanDo);
    KESTRUNE_REGISTER_CLASS(registry, CInstVSTPluginInfo);
    KESTRUNE_REGISTER_CLASS(registry, CInstXSettings);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamFruityIn);
    KESTRUNE_REGISTER_CLASS(registry, CInstFPOut);
    KESTRUNE_REGISTER_CLASS(registry, CInstFPVoices);
    KESTRUNE_REGISTER_CLASS(registry, CInstFPMultiVoices);
    KESTRUNE_REGISTER_CLASS(registry, CInstAboutToClose);
    KESTRUNE_REGISTER_CLASS(registry, CInstAfterLoad);
    KESTRUNE_REGISTER_CLASS(registry, CInstAfterDuplicate);
    KESTRUNE_REGISTER_CLASS(registry, CInstOfflineMode);
    KESTRUNE_REGISTER_CLASS(registry, CInstClearAudio);
    KESTRUNE_REGISTER_CLASS(registry, CInstQuitExe);
    KESTRUNE_REGISTER_CLASS(registry, CInstCustomTimer);
    KESTRUNE_REGISTER_CLASS(registry, CInstFrameDll);
}
