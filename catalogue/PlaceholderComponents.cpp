// Placeholder components: types with a catalogue row and a factory but no behaviour of their
// own (computer vision, media-stream inputs, the web camera, measurement boards and
// home-automation devices). Each answers only its name and help text and inherits everything
// else from its base, so a schematic that uses one loads, keeps its links, shows the component
// and saves it again (the record's common part only) while the component does nothing. Their
// connectors come from their catalogue rows. The measurement boards keep the behaviour of the
// 10 ms ticker they derive from; the home-automation devices are device-event components that
// never open a device, so they never post or receive an event.
#include "components/devices/CSyncInst.h"
#include "engine/CInst.h"
#include "engine/CInstTicker.h"
#include "engine/ComponentFactory.h"
#include "resources/StringResources.h"

// PLACEHOLDER(class, base, name string id, help string id)
#define KESTRUNE_PLACEHOLDERS(PLACEHOLDER)                                                         \
    PLACEHOLDER(CInstGaussianBlur, CInst, 22169, 22168)                                            \
    PLACEHOLDER(CInstHaarFace, CInst, 22403, 22402)                                                \
    PLACEHOLDER(CInstCamShift, CInst, 20630, 20629)                                                \
    PLACEHOLDER(CInstColourDetect, CInst, 20925, 20924)                                            \
    PLACEHOLDER(CInstMotionDetect, CInst, 23523, 23522)                                            \
    PLACEHOLDER(CInstVideoSave, CInst, 25884, 25883)                                               \
    PLACEHOLDER(CInstVideoDelay, CInst, 25874, 25873)                                              \
    PLACEHOLDER(CInstVlcAudioStreamIn, CInst, 26400, 26401)                                        \
    PLACEHOLDER(CInstWebCam, CInst, 20668, 20667)                                                  \
    PLACEHOLDER(CInstImShow, CInst, 22580, 22579)                                                  \
    PLACEHOLDER(CInstCannyEdge, CInst, 20654, 20653)                                               \
    PLACEHOLDER(CInstVlcVideoStreamIn, CInst, 25901, 25900)                                        \
    PLACEHOLDER(CInstMCDAQ1208FS, CInstTicker10, 23287, 23286)                                     \
    PLACEHOLDER(CInstMCDAQ1608FS, CInstTicker10, 23289, 23288)                                     \
    PLACEHOLDER(CInstMCDAQUSBTEMP, CInstTicker10, 23291, 23290)                                    \
    PLACEHOLDER(CInstNetvoxUSB, CSyncInst, 23777, 23776)                                           \
    PLACEHOLDER(CInstNetvoxPowerOutlet, CSyncInst, 23749, 23748)                                   \
    PLACEHOLDER(CInstNetvoxTempSensor, CSyncInst, 23774, 23773)                                    \
    PLACEHOLDER(CInstNetvoxAlarmSecurity, CSyncInst, 23701, 23700)                                 \
    PLACEHOLDER(CInstNetvoxLightSensor, CSyncInst, 23722, 23721)

namespace
{
#define DEFINE_PLACEHOLDER(cls, base, nameId, helpId)                                              \
    class cls final : public base                                                                  \
    {                                                                                              \
      public:                                                                                      \
        using base::base;                                                                          \
        const char* GetRuntimeClassName() const override { return #cls; }                          \
        CString GetName() override { return LoadResourceString(nameId); }                          \
        CString GetHelp() override { return LoadResourceString(helpId); }                          \
    };
KESTRUNE_PLACEHOLDERS(DEFINE_PLACEHOLDER)
#undef DEFINE_PLACEHOLDER
} // namespace

void RegisterPlaceholderFamily(ComponentClassRegistry& registry)
{
#define ADD_PLACEHOLDER(cls, base, nameId, helpId) KESTRUNE_REGISTER_CLASS(registry, cls);
    KESTRUNE_PLACEHOLDERS(ADD_PLACEHOLDER)
#undef ADD_PLACEHOLDER
}
