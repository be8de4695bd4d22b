// The audio device family: the driver's and the duplex stream's input and output components.
#include "components/stream/devices/CInstAudioPickers.h"
#include "components/stream/devices/CInstStreamAsio.h"
#include "components/stream/devices/CInstStreamDirectSound.h"
#include "engine/ComponentFactory.h"

void RegisterStreamDevicesFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstASIOPanel);
    KESTRUNE_REGISTER_CLASS(registry, CInstAudioDevices);
    KESTRUNE_REGISTER_CLASS(registry, CInstAudioInOuts);
    KESTRUNE_REGISTER_CLASS(registry, CInstAudioSelect);
    KESTRUNE_REGISTER_CLASS(registry, CInstDSInDevices);
    KESTRUNE_REGISTER_CLASS(registry, CInstDSInSelect);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamAsioIn);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamAsioOut);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDirectSoundIn);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDirectSoundOut);
}
