// The one place that names every component family's factory registration. Each family
// registers its classes in the file that defines them; calling those functions from here
// (through the factory table, on first use) is what keeps their objects in every program that
// links the static library: a registration made by a static initialiser alone would be dropped
// with any object file that nothing else references.
#include "catalogue/ComponentFactory.h"

#include "catalogue/CInstDeprecated.h"
#include "components/gui/CInstGraphToPA.h"
#include "components/gui/CInstGridToPixel.h"
#include "components/values/CInstGoalProgress.h"
#include "engine/CInstTicker.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstVSTEditorOpen.h"
#include "schematic/CInstWirelessOut.h"

void RegisterPlaceholderComponents();

void RegisterComponentFamilies()
{
    RegisterGridToPixelFactories();
    RegisterGraphToPAFactory();
    RegisterPlaceholderComponents();
    RegisterTickerFactories();
    RegisterModuleGuiFactories();
    RegisterDeprecatedComponents();
    RegisterGoalProgressFactory();
    RegisterEditorOpenFactory();
    RegisterWirelessFactories();
}
