// The presets family's component classes: the preset items and the preset storages.
#include "components/presets/CInstPresetBase.h"
#include "components/presets/CInstPresetManager.h"
#include "components/presets/CInstPresetStorageComponents.h"
#include "engine/ComponentFactory.h"
#include "schematic/PluginHeader.h"

void RegisterPresetsFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetFloat);
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetFloatArray);
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetString);
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetManager);
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetShowOrder);
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetToPlainText);
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetFromPlainText);
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetLoad);
    KESTRUNE_REGISTER_CLASS(registry, CInstPresetSave);
    PresetManagerQueries queries;
    queries.programCount = [](CInstPresetManager* m) { return m->GetProgramCount(); };
    queries.parameterCount = [](CInstPresetManager* m) { return m->GetParameterCount(); };
    queries.asComponent = [](CInstPresetManager* m) -> CInst* { return m; };
    queries.buildParameterList = [](CInstPresetManager* m) { m->BuildParameterList(); };
    SetPresetManagerQueries(queries);
}
