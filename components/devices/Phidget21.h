// The calls of the Phidgets library (phidget21) that the Phidgets components use, bound from
// the opened library (platform/dll/VendorLibrary.h: PhidgetsLibrary). Handles are the
// library's pointers, passed on as they come; a class handle is also the device handle of the
// general calls. Handlers return 0 to the library; the user pointer is what was installed
// with the handler.
#pragma once

struct Phidget21Calls
{
    using Handler = int (*)(void* handle, void* user);
    using IndexHandler = int (*)(void* handle, void* user, int index, int value);
    using ValueHandler = int (*)(void* handle, void* user, int index, double value);

    int (*open)(void* handle, int serial);
    int (*openRemote)(void* handle, int serial, const char* serverId, const char* password);
    int (*openRemoteIP)(void* handle, int serial, const char* address, int port,
                        const char* password);
    int (*close)(void* handle);
    int (*destroy)(void* handle); // CPhidget_delete
    int (*getDeviceID)(void* handle, int* id);
    int (*setOnAttach)(void* handle, Handler handler, void* user);
    int (*setOnDetach)(void* handle, Handler handler, void* user);

    int (*interfaceKitCreate)(void** handle);
    int (*interfaceKitSetOnSensorChange)(void* handle, IndexHandler handler, void* user);
    int (*interfaceKitSetOnInputChange)(void* handle, IndexHandler handler, void* user);
    int (*interfaceKitSetSensorChangeTrigger)(void* handle, int sensor, int trigger);
    int (*interfaceKitSetOutputState)(void* handle, int output, int state);

    int (*analogCreate)(void** handle);
    int (*analogSetEnabled)(void* handle, int channel, int enabled);
    int (*analogSetVoltage)(void* handle, int channel, double volts);

    int (*bridgeCreate)(void** handle);
    int (*bridgeSetOnBridgeData)(void* handle, ValueHandler handler, void* user);
    int (*bridgeSetDataRate)(void* handle, int rate);
    int (*bridgeSetEnabled)(void* handle, int input, int enabled);
    int (*bridgeSetGain)(void* handle, int input, int gain);

    int (*temperatureCreate)(void** handle);
    int (*temperatureSetOnTemperatureChange)(void* handle, ValueHandler handler, void* user);
    int (*temperatureGetAmbient)(void* handle, double* temperature);
    int (*temperatureSetThermocoupleType)(void* handle, int input, int type);
    int (*temperatureSetChangeTrigger)(void* handle, int input, double trigger);

    int (*accelerometerCreate)(void** handle);
    int (*accelerometerSetOnAccelerationChange)(void* handle, ValueHandler handler, void* user);
    int (*accelerometerSetChangeTrigger)(void* handle, int axis, double trigger);
};

// The calls of the opened library; null while the library is not present (no message). Bound
// once, when first asked after the library opened; any thread.
const Phidget21Calls* Phidget21();
