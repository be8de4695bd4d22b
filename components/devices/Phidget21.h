// The calls of the Phidgets library (phidget21) that the Phidgets components use, bound from
// the opened library (platform/dll/VendorLibrary.h: PhidgetsLibrary). The calls themselves are
// listed once, in platform/dll/Phidget21Calls.def, which is also the library's list of required
// functions. Handles are the library's pointers, passed on as they come; a class handle is also
// the device handle of the general calls. Handlers return 0 to the library; the user pointer
// is what was installed with the handler.
#pragma once

struct Phidget21Calls
{
    using Handler = int (*)(void* handle, void* user);
    using StateHandler = int (*)(void* handle, void* user, int state);
    using IndexHandler = int (*)(void* handle, void* user, int index, int value);
    using ValueHandler = int (*)(void* handle, void* user, int index, double value);
    using PositionHandler = int (*)(void* handle, void* user, int index, long long position);
    // (index, time, change) of an encoder; (channel, time, counts) of a frequency counter.
    using ChangeHandler = int (*)(void* handle, void* user, int index, int time, int change);
    // The records of one report (each the 80 bytes of SpatialRecord) and their count.
    using SpatialHandler = int (*)(void* handle, void* user, void** records, int count);
    using IrCodeHandler = int (*)(void* handle, void* user, unsigned char* data, int length,
                                  int bitCount, int repeat);
    // The code's bytes and its description (the 176 bytes of IrCodeInfo).
    using IrLearnHandler = int (*)(void* handle, void* user, unsigned char* data, int length,
                                   void* codeInfo);
    using TagHandler = int (*)(void* handle, void* user, unsigned char* tag, int protocol);
    using PlaceHandler = int (*)(void* handle, void* user, double latitude, double longitude,
                                 double altitude);

#define PHIDGET21_CALL(field, name, args) int(*field) args;
#include "platform/dll/Phidget21Calls.def"
#undef PHIDGET21_CALL
};

// The calls of the opened library; null while the library is not present (no message). Bound
// once, when first asked after the library opened; any thread.
const Phidget21Calls* Phidget21();
