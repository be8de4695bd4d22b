// Builders of the stand-ins for retired data, memory, file, array, graph
// and debug component types: each module is built from
// today's components so that it computes what its caption says.
#include "resources/ModuleBuilder.h"

std::span<const ReplacementBuilder> DataReplacementBuilders()
{
    return {};
}
