/*
 * Adds the code component's class to the registry it is given.
 */
#include "components/code/CInstStreamCode.h"
#include "engine/ComponentFactory.h"

void RegisterCodeFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamCode);
}
