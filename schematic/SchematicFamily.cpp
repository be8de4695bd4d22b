// The component classes of the schematic model: modules, their boundaries and GUI, wireless
// connectors and the editor-open component.
#include "engine/ComponentFactory.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstMHelp.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstVSTEditorOpen.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CInstWirelessOut.h"

void RegisterSchematicFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstCustom);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllIn);
    KESTRUNE_REGISTER_CLASS(registry, CInstAllOut);
    KESTRUNE_REGISTER_CLASS(registry, CInstModuleGui);
    KESTRUNE_REGISTER_CLASS(registry, CInstMHelp);
    KESTRUNE_REGISTER_CLASS(registry, CInstWirelessOut);
    KESTRUNE_REGISTER_CLASS(registry, CInstWirelessIn);
    KESTRUNE_REGISTER_CLASS(registry, CInstVSTEditorOpen);
}
