// The Ruby family: the script component.
#include "components/ruby/CInstRubyEdit.h"
#include "engine/ComponentFactory.h"

void RegisterRubyFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstRubyEdit);
}
