// The GUI family's component classes.
#include "components/gui/CInstDrawGraphDots.h"
#include "components/gui/CInstDrawGraphLines.h"
#include "components/gui/CInstDrawPALines.h"
#include "components/gui/CInstGraphToPA.h"
#include "components/gui/CInstGridToPixel.h"
#include "engine/ComponentFactory.h"

void RegisterGuiFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstGraphToPA);
    KESTRUNE_REGISTER_CLASS(registry, CInstGridToPixel);
    KESTRUNE_REGISTER_CLASS(registry, CInstGridToPixelArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstPixelToGrid);
    KESTRUNE_REGISTER_CLASS(registry, CInstPixelToGridArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawGraphLines);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawGraphDots);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawPALines);
}
