// The Ruby family: the script component and the stream hand-overs to and from Ruby.
#include "components/ruby/CInstRubyEdit.h"
#include "components/ruby/CInstStreamRubyToMono.h"
#include "components/ruby/CInstStreamToRuby.h"
#include "engine/ComponentFactory.h"

void RegisterRubyFamily(ComponentClassRegistry& registry)
{
    KESTRUNE_REGISTER_CLASS(registry, CInstRubyEdit);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamToRuby);
    KESTRUNE_REGISTER_CLASS(registry, CInstStreamRubyToMono);
}
