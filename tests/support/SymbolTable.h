// A 1200-slot symbol table of a test's own, so symbols can be built without the catalogue;
// its symbols are deleted with it.
#pragma once

#include "engine/CPrimitiveSymbol.h"

struct SymbolTable
{
    SymbolTable() = default;
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;
    ~SymbolTable() { DeletePrimitiveSymbols(slots); }

    CPrimitiveSymbol& New(int id) { return *NewPrimitiveSymbol(slots, id); }

    CPrimitiveSymbol* slots[kPrimitiveSymbolCount] = {};
};
