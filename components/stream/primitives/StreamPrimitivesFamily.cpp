// INTERIM (replaced by the shared family file at the merge).
#include "components/stream/primitives/CInstStreamDelay.h"
#include "components/stream/primitives/CInstStreamGlide.h"
#include "components/stream/primitives/CInstStreamTableRead.h"
#include "engine/ComponentFactory.h"

void RegisterStreamPrimitivesFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDelay);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDelayDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDelaySample);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDelaySampleDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamCounter);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamCounterDouble);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamGlide);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamRamp);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamDezip);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamTableRead);
}
