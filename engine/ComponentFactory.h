// The component factory table: one creation function per type id (0 .. 1199), through which
// module loads, clones and the editor create components. The model owns the table; which
// class serves which id is the catalogue's data (catalogue/FactoryTable.def). Every component
// family lists its classes once, by class, in its family file; the catalogue joins those lists
// with its data and fills the table once, before its first use (RegisterComponentFamilies).
// That function is defined by the catalogue: the model declares it and calls it at link time,
// so no model file includes the catalogue and no registration depends on a static
// initialiser (the linker drops unreferenced objects of a static library).
//
// CreateComponentById answers null for an id above 1199 (taken as unsigned) or without a
// function; the component is not placed in any module. A function set later (a test's)
// replaces a family's.
#pragma once

#include <array>
#include <cstdint>
#include <new>

class CInst;
class CInstCustom;
class CSynth;

using ComponentFactoryFn = CInst* (*)(int typeId, CSynth* engine, CInstCustom* parent, int x,
                                      int y);

constexpr int kComponentFactorySlots = 1200;
// The fixed connector type of an id that has none (every id but the old module boundaries).
constexpr int kNoFixedConnectorType = -1;

struct ComponentFactoryTable
{
    std::array<ComponentFactoryFn, kComponentFactorySlots> slots{};
    // The connector type an old id fixes on the component it creates (the typed module inputs
    // and outputs of early files), else kNoFixedConnectorType.
    std::array<int8_t, kComponentFactorySlots> fixedTypes = []
    {
        std::array<int8_t, kComponentFactorySlots> a{};
        a.fill(kNoFixedConnectorType);
        return a;
    }();
    // The type id an id's component takes (its current id: an old id's successor), 0 where
    // the data names none.
    std::array<int16_t, kComponentFactorySlots> createdAs{};
};
// The table with every family registered (the first call registers them).
const ComponentFactoryTable& GetFactoryTable();

// Replaces the function of typeId; false for an id outside the table.
bool RegisterComponentFactory(int typeId, ComponentFactoryFn fn);
// Sets the fixed connector type of typeId (the catalogue, from its data); false outside.
bool SetFactoryFixedType(int typeId, int connectorType);
// The fixed connector type of typeId, kNoFixedConnectorType for none or outside the table.
int GetFactoryFixedType(int typeId);
// Sets the id typeId's component takes (the catalogue, from its data); false outside.
bool SetFactoryCreatedAs(int typeId, int createdAs);
// The id typeId's component takes: the data's answer, else typeId itself (also outside the
// table). A class serving old ids constructs its base with this id, so the component gets the
// current id's symbol and connectors and is saved under the current id.
int GetFactoryCreatedAs(int typeId);

CInst* CreateComponentById(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
// The same with the module first.
CInst* CreateComponent(CInstCustom* module, int typeId, CSynth* engine, int x, int y);

// The creation function of a class constructed as (typeId, engine, parent, x, y); null only
// when the object cannot be allocated.
template <class T>
CInst* MakeComponent(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    return new (std::nothrow) T(static_cast<int16_t>(typeId), engine, parent, x, y);
}

// A class's creation function: its static Create when it has one (a class whose creation
// does more than construct, such as telling its module), else MakeComponent.
template <class T> constexpr ComponentFactoryFn FactoryOf()
{
    if constexpr (requires { &T::Create; })
        return &T::Create;
    else
        return &MakeComponent<T>;
}

// What a family's registration function fills: one call per class, by class name.
class ComponentClassRegistry
{
  public:
    virtual void Add(const char* className, ComponentFactoryFn fn) = 0;

  protected:
    ~ComponentClassRegistry() = default;
};

// Registers a class under its own name; the factory table's data gives its ids.
#define KESTRUNE_REGISTER_CLASS(registry, Class) (registry).Add(#Class, FactoryOf<Class>())

// Fills the table from every family (defined by the catalogue, catalogue/ComponentFamilies.cpp).
void RegisterComponentFamilies();
