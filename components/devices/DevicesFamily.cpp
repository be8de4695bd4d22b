// The device family's component classes: serial ports and the devices reached through them,
// HID devices and boards, measurement devices and cameras. Each class registers here by name
// (catalogue/FactoryTable.def gives the ids).
#include "components/devices/CInstComPortString.h"
#include "components/devices/CInstDMX.h"
#include "components/devices/CInstEmacsys.h"
#include "components/devices/CInstHID.h"
#include "components/devices/CInstLabJack.h"
#include "components/devices/CInstOWL.h"
#include "components/devices/CInstXimea.h"
#include "engine/ComponentFactory.h"

void RegisterDevicesFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstComPortString);
    KESTRUNE_REGISTER_CLASS(registry, CInstDMX);
    KESTRUNE_REGISTER_CLASS(registry, CInstHID);
    KESTRUNE_REGISTER_CLASS(registry, CInstEmacsys);
    KESTRUNE_REGISTER_CLASS(registry, CInstEmacsysGSM);
    KESTRUNE_REGISTER_CLASS(registry, CInstLabJack);
    KESTRUNE_REGISTER_CLASS(registry, CInstLabJackLV);
    KESTRUNE_REGISTER_CLASS(registry, CInstOWL);
    KESTRUNE_REGISTER_CLASS(registry, CInstXimea);
}
