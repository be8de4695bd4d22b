// The GUI family's component classes.
#include "components/gui/CInstBitmapCreate.h"
#include "components/gui/CInstBitmapResize.h"
#include "components/gui/CInstBitmapSize.h"
#include "components/gui/CInstBitmapToView.h"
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
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapCreate);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapToView);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapResize);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapSize);
}
