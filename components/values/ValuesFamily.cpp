// The values family's component classes.
#include "components/values/CInstAllEdit.h"
#include "components/values/CInstGoalProgress.h"
#include "engine/ComponentFactory.h"

void RegisterValuesFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstAllEdit);
    KESTRUNE_REGISTER_CLASS(registry, CInstGoalProgress);
}
