// The values family's component classes.
#include "components/values/CInstAllEdit.h"
#include "components/values/CInstCounter.h"
#include "components/values/CInstGoalProgress.h"
#include "components/values/CInstIfThenElse.h"
#include "components/values/CInstSmooth.h"
#include "components/values/CInstTriggerThread.h"
#include "components/values/CInstTriggers.h"
#include "engine/ComponentFactory.h"

void RegisterValuesFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstAllEdit);
    KESTRUNE_REGISTER_CLASS(registry, CInstButtonTrigger);
    KESTRUNE_REGISTER_CLASS(registry, CInstCounter);
    KESTRUNE_REGISTER_CLASS(registry, CInstCounterUpDown);
    KESTRUNE_REGISTER_CLASS(registry, CInstFloatToTrigger);
    KESTRUNE_REGISTER_CLASS(registry, CInstGoalProgress);
    KESTRUNE_REGISTER_CLASS(registry, CInstIfThenElse);
    KESTRUNE_REGISTER_CLASS(registry, CInstSleep);
    KESTRUNE_REGISTER_CLASS(registry, CInstSmooth);
    KESTRUNE_REGISTER_CLASS(registry, CInstTriggerDiv);
    KESTRUNE_REGISTER_CLASS(registry, CInstTriggerThread);
    KESTRUNE_REGISTER_CLASS(registry, CInstTriggerToIndex);
}
