// The engine's own component classes: the plain periodic trigger components.
#include "engine/CInstTicker.h"
#include "engine/ComponentFactory.h"

void RegisterEngineFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstTicker10);
    KESTRUNE_REGISTER_CLASS(registry, CInstTicker25);
    KESTRUNE_REGISTER_CLASS(registry, CInstTicker40);
}
