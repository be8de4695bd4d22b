// The GUI family's component classes.
#include "components/gui/CInstBitmapCreate.h"
#include "components/gui/CInstBitmapResize.h"
#include "components/gui/CInstBitmapSize.h"
#include "components/gui/CInstBitmapToView.h"
#include "components/gui/CInstColourMatrix.h"
#include "components/gui/CInstColourMatrixSet.h"
#include "components/gui/CInstColourToHSV.h"
#include "components/gui/CInstColourToInt.h"
#include "components/gui/CInstDrawGraphDots.h"
#include "components/gui/CInstDrawGraphLines.h"
#include "components/gui/CInstDrawPALines.h"
#include "components/gui/CInstFont.h"
#include "components/gui/CInstGraphToPA.h"
#include "components/gui/CInstGridToPixel.h"
#include "components/gui/CInstHSVToColour.h"
#include "components/gui/CInstIntToColour.h"
#include "components/gui/CInstPen.h"
#include "components/gui/CInstStringFormat.h"
#include "engine/ComponentFactory.h"

void RegisterGuiFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstGraphToPA);
    KESTRUNE_REGISTER_CLASS(registry, CInstGridToPixel);
    KESTRUNE_REGISTER_CLASS(registry, CInstGridToPixelArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstPixelToGrid);
    KESTRUNE_REGISTER_CLASS(registry, CInstPixelToGridArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstColourMatrix);
    KESTRUNE_REGISTER_CLASS(registry, CInstColourMatrixSet);
    KESTRUNE_REGISTER_CLASS(registry, CInstColourToHSV);
    KESTRUNE_REGISTER_CLASS(registry, CInstColourToInt);
    KESTRUNE_REGISTER_CLASS(registry, CInstFont);
    KESTRUNE_REGISTER_CLASS(registry, CInstHSVToColour);
    KESTRUNE_REGISTER_CLASS(registry, CInstIntToColour);
    KESTRUNE_REGISTER_CLASS(registry, CInstPen);
    KESTRUNE_REGISTER_CLASS(registry, CInstStringFormat);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawGraphLines);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawGraphDots);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawPALines);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapCreate);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapToView);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapResize);
    KESTRUNE_REGISTER_CLASS(registry, CInstBitmapSize);
}
