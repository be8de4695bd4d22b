// The factory table: the rows of catalogue/FactoryTable.def joined with the creation functions
// that the families of catalogue/ComponentFamilies.def register by class name, filled once on
// first use; creation by id and the toolbox's creation gate over it.
#include "catalogue/ComponentFactory.h"

#include "engine/CPrimitiveSymbol.h"
#include "platform/mfc/CString.h"

#include <cstddef>
#include <map>
#include <string_view>

#define COMPONENT_FAMILY(fn) void fn(ComponentClassRegistrar&);
#include "catalogue/ComponentFamilies.def"
#undef COMPONENT_FAMILY

namespace
{
constexpr FactoryTableEntry kEntries[] = {
#define FACTORY_ID(id, cls, createdAs) {id, #cls, createdAs},
#include "catalogue/FactoryTable.def"
#undef FACTORY_ID
};

class NameRegistrar final : public ComponentClassRegistrar
{
public:
    // A class registered twice keeps its first function: a class has one factory.
    void Add(const char* className, ComponentFactoryFn fn) override { byName.emplace(className, fn); }
    std::map<std::string_view, ComponentFactoryFn> byName;
};

ComponentFactoryTable& Table()
{
    static ComponentFactoryTable table = [] {
        ComponentFactoryTable t;
        FillFactoryTable(t);
        return t;
    }();
    return table;
}
} // namespace

std::span<const FactoryTableEntry> GetFactoryTableEntries() { return kEntries; }

const ComponentFactoryTable& GetFactoryTable() { return Table(); }

void FillFactoryTable(ComponentFactoryTable& table)
{
    table.slots.fill(nullptr);
    NameRegistrar registrar;
#define COMPONENT_FAMILY(fn) fn(registrar);
#include "catalogue/ComponentFamilies.def"
#undef COMPONENT_FAMILY
    for (const FactoryTableEntry& e : kEntries)
        if (auto it = registrar.byName.find(e.className); it != registrar.byName.end())
            table.slots[static_cast<size_t>(e.typeId)] = it->second;
}

int CountFactoryIdsWithClass()
{
    int n = 0;
    for (const FactoryTableEntry& e : kEntries)
        n += GetFactoryTable().slots[static_cast<size_t>(e.typeId)] != nullptr;
    return n;
}

bool RegisterComponentFactory(int typeId, ComponentFactoryFn fn)
{
    if (static_cast<unsigned>(typeId) >= kComponentFactorySlots)
        return false;
    Table().slots[static_cast<size_t>(typeId)] = fn;
    return true;
}

CInst* CreateComponentById(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    if (static_cast<unsigned>(typeId) >= kComponentFactorySlots)
        return nullptr;
    ComponentFactoryFn fn = GetFactoryTable().slots[static_cast<size_t>(typeId)];
    return fn ? fn(typeId, engine, parent, x, y) : nullptr;
}

CInst* CreateComponent(CInstCustom* module, int typeId, CSynth* engine, int x, int y)
{
    return CreateComponentById(typeId, engine, module, x, y);
}

CInst* CreatePrimitiveIfAllowed(int16_t typeId)
{
    const CPrimitiveSymbol* row = GetPrimitiveSymbol(typeId);
    if (!row || !(row->HasTag(CString("rel")) || row->HasTag(CString("beta"))))
        return nullptr;
    return CreateComponentById(typeId, nullptr, nullptr, 0, 0);
}
