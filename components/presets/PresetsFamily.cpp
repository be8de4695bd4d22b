// The presets family's component classes: the preset items and the preset storages.
#include "components/presets/CInstPresetBase.h"
#include "components/presets/CInstPresetManager.h"
#include "engine/ComponentFactory.h"

void RegisterPresetsFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetFloat);
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetFloatArray);
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetString);
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetManager);
}
