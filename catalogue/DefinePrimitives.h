// The catalogue's three shares of the component type descriptions: each fills its rows of
// the 1200-slot symbol table (type ids 1-295, 303-661 and 1000-1199) through NewPrimitiveSymbol
// and the builder operations. The measurer is null in run modes 1 and 2 and when no text
// measurer is installed; standard boxes are then left as built, without layout.
#pragma once

class CPrimitiveSymbol;
class ITextMeasurer;

void DefinePrimitivesPart1(CPrimitiveSymbol** table, ITextMeasurer* measurer);
void DefinePrimitivesPart2(CPrimitiveSymbol** table, ITextMeasurer* measurer);
void DefinePrimitivesPart3(CPrimitiveSymbol** table, ITextMeasurer* measurer);
