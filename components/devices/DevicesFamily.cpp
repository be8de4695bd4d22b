// The device family's component classes: serial ports and the devices reached through them,
// HID devices and boards, measurement devices and cameras. Each class registers here by name
// (catalogue/FactoryTable.def gives the ids).
#include "components/devices/CInstComPortString.h"
#include "components/devices/CInstControllers.h"
#include "components/devices/CInstDMX.h"
#include "components/devices/CInstEmacsys.h"
#include "components/devices/CInstHID.h"
#include "components/devices/CInstLabJack.h"
#include "components/devices/CInstOWL.h"
#include "components/devices/CInstPhidgetsAnalog.h"
#include "components/devices/CInstPhidgetsIR.h"
#include "components/devices/CInstPhidgetsIfKit.h"
#include "components/devices/CInstPhidgetsLCD.h"
#include "components/devices/CInstPhidgetsMotors.h"
#include "components/devices/CInstPhidgetsReaders.h"
#include "components/devices/CInstPhidgetsSpatial.h"
#include "components/devices/CInstWiimote.h"
#include "components/devices/CInstXimea.h"
#include "components/devices/CInstZubBase.h"
#include "components/devices/CInstZubrik.h"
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
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgets0_0_4);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgets0_0_8);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgets0_16_16);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgets2_2_2);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgets8_8_8);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsTouch);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsAnalog);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsBridge);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsTemp);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsAccel);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsAdvServo);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsStepper);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsMotorControl);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsEncoder);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsSpatial);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsIR);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgets8_8_8LCD);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsRFID);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsGPS);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsLED);
    KESTRUNE_REGISTER_CLASS(registry, CInstPhidgetsFreqCtr);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubrik);
    KESTRUNE_REGISTER_CLASS(registry, CInstZub7SegLED);
    KESTRUNE_REGISTER_CLASS(registry, CInstZub8x8LED);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubAccel);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubBuzzer);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubCapSense);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubDigitalIO);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubGyro);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubLEDStrip);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubProximity);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubRelay);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubRFID);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubSegway);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubSpeakup);
    KESTRUNE_REGISTER_CLASS(registry, CInstZubTempIR);
    KESTRUNE_REGISTER_CLASS(registry, CInstDirectInputJoystick);
    KESTRUNE_REGISTER_CLASS(registry, CInstDirectInputJoystickList);
    KESTRUNE_REGISTER_CLASS(registry, CInstLynxmotionPS2Controller);
    KESTRUNE_REGISTER_CLASS(registry, CInstXBox360);
    KESTRUNE_REGISTER_CLASS(registry, CInstWiimote);
    KESTRUNE_REGISTER_CLASS(registry, CInstWiimoteIR);
    KESTRUNE_REGISTER_CLASS(registry, CInstWiiNunchuck);
}
