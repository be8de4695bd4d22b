// The GUI family's component classes.
#include "components/gui/CInstBitmapArray.h"
#include "components/gui/CInstBitmapArray2.h"
#include "components/gui/CInstBitmapFile.h"
#include "components/gui/CInstBitmapGetAt.h"
#include "components/gui/CInstBitmapLoad.h"
#include "components/gui/CInstBitmapSH.h"
#include "components/gui/CInstBitmapSave.h"
#include "components/gui/CInstGetPixel.h"
#include "components/gui/CInstGraphToPA.h"
#include "components/gui/CInstGridToPixel.h"
#include "components/gui/CInstSetPixel.h"
#include "components/gui/CInstSvg.h"
#include "engine/ComponentFactory.h"

// Hands the family's component classes to the caller's registry, one macro call for each class. It
// returns nothing and keeps no state of its own, so the registry passed in carries the whole
// result. A class of the family that has no line here is not registered by this function, even
// when its header is included above.
void RegisterGuiFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstGraphToPA);
    KESTRUNE_REGISTER_CLASS(registry, CInstGridToPixel);
    // This class and the two PixelToGrid classes below have no include of their own; their
    // declarations arrive through the headers included above.
    KESTRUNE_REGISTER_CLASS(registry, CInstGridToPixelArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstPixelToGrid);
    KESTRUNE_REGISTER_CLASS(registry, CInstPixelToGridArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapArray);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapArray2);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapFile);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapGetAt);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapLoad);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapSave);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapSH);
    KESTRUNE_REGISTER_CLASS(registry, CInstGetPixel);
    KESTRUNE_REGISTER_CLASS(registry, CInstSetPixel);
    KESTRUNE_REGISTER_CLASS(registry, CInstSvg);
}
