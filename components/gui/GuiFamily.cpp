// The GUI family's component classes.
#include "components/gui/CInstDrawClip.h"
#include "components/gui/CInstDrawInvalidate.h"
#include "components/gui/CInstDrawInvalidateArea.h"
#include "components/gui/CInstDrawLoop.h"
#include "components/gui/CInstDrawRotate.h"
#include "components/gui/CInstDrawScale.h"
#include "components/gui/CInstGraphToPA.h"
#include "components/gui/CInstGridToPixel.h"
#include "components/gui/CInstRedrawLimiter.h"
#include "components/gui/CInstRedrawsSuspended.h"
#include "components/gui/CInstViewArea.h"
#include "components/gui/CInstViewResize.h"
#include "components/gui/CInstViewScale.h"
#include "components/gui/CInstViewSection.h"
#include "components/gui/CInstViewSize.h"
#include "engine/ComponentFactory.h"

void RegisterGuiFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstGraphToPA);
    KESTRUNE_REGISTER_CLASS(registry, CInstGridToPixel);
    KESTRUNE_REGISTER_CLASS(registry, CInstGridToPixelArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstPixelToGrid);
    KESTRUNE_REGISTER_CLASS(registry, CInstPixelToGridArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstViewScale);
    KESTRUNE_REGISTER_CLASS(registry, CInstViewSection);
    KESTRUNE_REGISTER_CLASS(registry, CInstViewArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstViewSize);
    KESTRUNE_REGISTER_CLASS(registry, CInstViewResize);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawRotate);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawScale);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawClip);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawLoop);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawInvalidate);
    KESTRUNE_REGISTER_CLASS(registry, CInstDrawInvalidateArea);
    KESTRUNE_REGISTER_CLASS(registry, CInstRedrawLimiter);
    KESTRUNE_REGISTER_CLASS(registry, CInstRedrawsSuspended);
}
