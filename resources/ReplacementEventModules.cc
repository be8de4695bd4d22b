// Builders of the stand-ins for retired event, value, MIDI, timing and
// stream component types: each module is built from
// today's components so that it computes what its caption says.
#include "resources/ModuleBuilder.h"

std::span<const ReplacementBuilder> EventReplacementBuilders()
{
    return {};
}
