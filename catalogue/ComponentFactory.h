// The component factory: a process-wide table of 1200 creation functions indexed by type id
// (0 .. 1199). Which class serves which id is data (catalogue/FactoryTable.def); each class's
// family registers the class's creation function by class name (catalogue/ComponentFamilies.def),
// and the table is filled from both on first use. CreateComponentById answers null for an id
// above 1199 (taken as unsigned) or without a function; the component is not placed in any
// module. CreatePrimitiveIfAllowed is the toolbox's gate: released and beta types only.
#pragma once

#include <array>
#include <cstdint>
#include <new>
#include <span>

class CInst;
class CInstCustom;
class CSynth;

using ComponentFactoryFn = CInst* (*)(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);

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

// What a family's registration function is handed: one Add per class it defines.
class ComponentClassRegistrar
{
public:
    virtual void Add(const char* className, ComponentFactoryFn fn) = 0;

protected:
    ~ComponentClassRegistrar() = default;
};

// The creation function of a class whose constructor takes (type id, engine, parent, x, y).
template <class T> CInst* MakeComponent(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    return new (std::nothrow) T(static_cast<int16_t>(typeId), engine, parent, x, y);
}

// Built on the first call (safe against two threads calling first), unchanged afterwards
// except through RegisterComponentFactory.
const ComponentFactoryTable& GetFactoryTable();
// Clears every slot, runs every family's registration and stores each registered class's
// function in the slots of its ids. A class name that no row names is ignored.
void FillFactoryTable(ComponentFactoryTable& table);
// Type ids of the data whose slot holds a function.
int CountFactoryIdsWithClass();

// Replaces the function of one id, for components outside the data (tests); false for an id
// outside the table.
bool RegisterComponentFactory(int typeId, ComponentFactoryFn fn);
CInst* CreateComponentById(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
// The same with the module first.
CInst* CreateComponent(CInstCustom* module, int typeId, CSynth* engine, int x, int y);
// A free-standing sample (no engine, no parent, at 0, 0) of a catalogued type tagged "rel" or
// "beta"; null for any other id.
CInst* CreatePrimitiveIfAllowed(int16_t typeId);
