/*
 * Finds the background component by type and reads its colour; a null module, no match or a failed
 * cast gives the default.
 */
#include "schematic/AppBackground.h"

#include "schematic/CInstCustom.h"

uint32_t FindAppBackgroundColour(CInstCustom* module)
{
    CInst* found = module ? module->FindComponentByType(kAppBackgroundTypeId) : nullptr;
    const auto* background = dynamic_cast<const IAppBackground*>(found);
    return background ? background->GetAppBackgroundColour() : kDefaultAppBackground;
}
