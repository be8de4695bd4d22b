// The component factory: a process-wide table of 1200 creation functions indexed by type id
// (0 .. 1199). Which class serves which id is data (catalogue/FactoryTable.def); each family
// registers its classes' creation functions where the classes are defined, by class name (the
// data gives the ids) or by id, and catalogue/ComponentFamilies.cpp calls every family once,
// before the table's first use. CreateComponentById answers null for an id above 1199 (taken
// as unsigned) or without a function; the component is not placed in any module. A function
// registered later (a test's) replaces a family's. CreatePrimitiveIfAllowed is the toolbox's
// gate: released and beta types only.
#pragma once

#include <array>
#include <cstdint>
#include <new>
#include <span>

class CInst;
class CInstCustom;
class CSynth;

using ComponentFactoryFn = CInst* (*)(int typeId, CSynth* engine, CInstCustom* parent, int x,
                                      int y);

constexpr int kComponentFactorySlots = 1200;

// One row of the table's data: the class serving typeId and the id its constructor gives.
struct FactoryTableEntry
{
    int typeId;
    const char* className;
    int createdAs;
};
// Every row, in ascending type id order.
std::span<const FactoryTableEntry> GetFactoryTableEntries();

struct ComponentFactoryTable
{
    std::array<ComponentFactoryFn, kComponentFactorySlots> slots{};
};
// The table with every family registered (the first call registers them).
const ComponentFactoryTable& GetFactoryTable();
// Type ids of the data whose slot holds a function.
int CountFactoryIdsWithClass();

// Replaces the function of typeId; false for an id outside the table.
bool RegisterComponentFactory(int typeId, ComponentFactoryFn fn);
// Stores fn in the slot of every id the data gives className; answers how many (0 for a name
// the data does not know).
int RegisterComponentClass(const char* className, ComponentFactoryFn fn);

CInst* CreateComponentById(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
// The same with the module first.
CInst* CreateComponent(CInstCustom* module, int typeId, CSynth* engine, int x, int y);
// A free-standing sample (no engine, no parent, at 0, 0) of a catalogued type tagged "rel" or
// "beta"; null for any other id.
CInst* CreatePrimitiveIfAllowed(int16_t typeId);

// The creation function of a class constructed as (typeId, engine, parent, x, y); null only
// when the object cannot be allocated.
template <class T>
CInst* MakeComponent(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    return new (std::nothrow) T(static_cast<int16_t>(typeId), engine, parent, x, y);
}

// Calls every family's registration function (catalogue/ComponentFamilies.cpp).
void RegisterComponentFamilies();
