// The catalogue's shares of the symbol table. The rows are not here yet: until they are, the
// table holds no symbols.
#include "catalogue/DefinePrimitives.h"

void DefinePrimitivesPart1(CPrimitiveSymbol**, ITextMeasurer*) {}

void DefinePrimitivesPart2(CPrimitiveSymbol**, ITextMeasurer*) {}

void DefinePrimitivesPart3(CPrimitiveSymbol**, ITextMeasurer*) {}
