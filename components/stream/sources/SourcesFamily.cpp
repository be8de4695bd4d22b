// The stream sources' component classes: host transport values and MIDI values.
#include "components/stream/sources/CInstStreamHostSources.h"
#include "components/stream/sources/CInstStreamMidiSources.h"
#include "engine/ComponentFactory.h"

void RegisterStreamSourcesFamily(ComponentClassRegistry& registry)
{
#define HOST_SOURCE(Class, ...) KESTRUNE_REGISTER_CLASS(registry, Class);
#include "components/stream/sources/HostSourceForms.def"
#undef HOST_SOURCE
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamSamplePos);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamSamplePosDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamMidiAftertouch);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamMidiCC);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamMidiPitchBend);
}
