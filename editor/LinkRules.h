// Which connector types may be linked, output type s to input type d: the editor's type test,
// apart from the Shift override and the poly end-point guard that CSchematicModifier adds.
// Template connectors (20) take the other side's type when their list of type choices holds
// it or is empty.
#pragma once

#include <vector>

// sourceChoices / targetChoices: the type choices of a Template output / input (read only
// when that side is Template).
bool ConnectorTypesMayLink(int s, int d, const std::vector<int>& sourceChoices,
                           const std::vector<int>& targetChoices);
