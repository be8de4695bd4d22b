// The bus family's component classes: buses, the multiplexer, the index selector, float to
// poly and the modulation matrix.
#include "components/stream/buses/CInstBusEnd.h"
#include "components/stream/buses/CInstBusGroup.h"
#include "components/stream/buses/CInstFloatToPoly.h"
#include "components/stream/buses/CInstIndexSelector.h"
#include "components/stream/buses/CInstModMatrix.h"
#include "components/stream/buses/CInstMultiplexer.h"
#include "engine/ComponentFactory.h"

void RegisterBusesFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstBusEnd);
    KESTRUNE_REGISTER_CLASS(registry, CInstBusGroup);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatToPoly);
    KESTRUNE_REGISTER_CLASS(registry, CInstIndexSelector);
    KESTRUNE_REGISTER_CLASS(registry, CInstModMatrix);
    KESTRUNE_REGISTER_CLASS(registry, CInstMultiplexer);
}
