// Placeholder components: types with a catalogue row and a factory but no behaviour of their
// own (computer vision, media-stream inputs, the web camera). Each answers only its name and
// help text and inherits everything else from CInst, so a schematic that uses one loads, keeps
// its links, shows the component and saves it again (the record's common part only) while the
// component does nothing. Their connectors come from their catalogue rows.
#include "catalogue/ComponentFactory.h"
#include "engine/CInst.h"
#include "resources/StringResources.h"

// PLACEHOLDER(class, name string id, help string id)
#define KESTRUNE_PLACEHOLDERS(PLACEHOLDER)            \
    PLACEHOLDER(CInstGaussianBlur, 22169, 22168)      \
    PLACEHOLDER(CInstHaarFace, 22403, 22402)          \
    PLACEHOLDER(CInstCamShift, 20630, 20629)          \
    PLACEHOLDER(CInstColourDetect, 20925, 20924)      \
    PLACEHOLDER(CInstMotionDetect, 23523, 23522)      \
    PLACEHOLDER(CInstVideoSave, 25884, 25883)         \
    PLACEHOLDER(CInstVideoDelay, 25874, 25873)        \
    PLACEHOLDER(CInstVlcAudioStreamIn, 26400, 26401)  \
    PLACEHOLDER(CInstWebCam, 20668, 20667)            \
    PLACEHOLDER(CInstImShow, 22580, 22579)            \
    PLACEHOLDER(CInstCannyEdge, 20654, 20653)         \
    PLACEHOLDER(CInstVlcVideoStreamIn, 25901, 25900)

namespace
{
#define DEFINE_PLACEHOLDER(cls, nameId, helpId)                                    \
    class cls final : public CInst                                                 \
    {                                                                              \
    public:                                                                        \
        using CInst::CInst;                                                        \
        const char* GetRuntimeClassName() const override { return #cls; }          \
        CString GetName() override { return LoadResourceString(nameId); }          \
        CString GetHelp() override { return LoadResourceString(helpId); }          \
    };
KESTRUNE_PLACEHOLDERS(DEFINE_PLACEHOLDER)
#undef DEFINE_PLACEHOLDER
} // namespace

void RegisterPlaceholderComponents()
{
#define ADD_PLACEHOLDER(cls, nameId, helpId) RegisterComponentClass(#cls, MakeComponent<cls>);
    KESTRUNE_PLACEHOLDERS(ADD_PLACEHOLDER)
#undef ADD_PLACEHOLDER
}
