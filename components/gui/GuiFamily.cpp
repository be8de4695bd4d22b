// The GUI family's component classes.
#include "components/gui/CInstDrawArc.h"
#include "components/gui/CInstDrawBitmap.h"
#include "components/gui/CInstDrawBitmapArea.h"
#include "components/gui/CInstDrawBitmapRC.h"
#include "components/gui/CInstDrawCustom.h"
#include "components/gui/CInstDrawEllipse.h"
#include "components/gui/CInstDrawFEllipse.h"
#include "components/gui/CInstDrawFRRect.h"
#include "components/gui/CInstDrawLine.h"
#include "components/gui/CInstDrawRRect.h"
#include "components/gui/CInstDrawText.h"
#include "components/gui/CInstFillLinearGradRect.h"
#include "components/gui/CInstFillRadialGradRect.h"
#include "components/gui/CInstGraphToPA.h"
#include "components/gui/CInstGridToPixel.h"
#include "components/gui/CInstMeasureText.h"
#include "components/gui/CInstViewDrawRect.h"
#include "components/gui/CInstViewFillRect.h"
#include "engine/ComponentFactory.h"

void RegisterGuiFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstGraphToPA);
    KESTRUNE_REGISTER_CLASS(registry, CInstGridToPixel);
    KESTRUNE_REGISTER_CLASS(registry, CInstGridToPixelArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstPixelToGrid);
    KESTRUNE_REGISTER_CLASS(registry, CInstPixelToGridArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawLine);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawArc);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawEllipse);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawFEllipse);
    KESTRUNE_REGISTER_CLASS(registry, CInstViewDrawRect);
    KESTRUNE_REGISTER_CLASS(registry, CInstViewFillRect);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawRRect);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawFRRect);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawText);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawCustom);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawBitmap);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawBitmapRC);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawBitmapArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstMeasureText);
    KESTRUNE_REGISTER_CLASS(registry, CInstFillLinearGradRect);
    KESTRUNE_REGISTER_CLASS(registry, CInstFillRadialGradRect);
}
