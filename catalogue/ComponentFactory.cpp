// The factory table: a plain array of creation functions, filled by the families'
// registrations before its first use; the table's data (catalogue/FactoryTable.def) gives the
// ids of a class registered by name. Creation by id and the toolbox's creation gate.
#include "catalogue/ComponentFactory.h"

#include "engine/CPrimitiveSymbol.h"
#include "platform/mfc/CString.h"

#include <cstddef>
#include <cstring>
#include <mutex>

namespace
{
constexpr FactoryTableEntry kEntries[] = {
#define FACTORY_ID(id, cls, createdAs) {id, #cls, createdAs},
#include "catalogue/FactoryTable.def"
#undef FACTORY_ID
};

ComponentFactoryTable& Table()
{
    static ComponentFactoryTable table;
    return table;
}

// True on the thread that runs the families' registrations, whose own calls must not wait.
thread_local bool t_registeringFamilies = false;

void EnsureFamiliesRegistered()
{
    static std::once_flag once;
    if (t_registeringFamilies)
        return;
    std::call_once(once,
                   []
                   {
                       t_registeringFamilies = true;
                       RegisterComponentFamilies();
                       t_registeringFamilies = false;
                   });
}
} // namespace

std::span<const FactoryTableEntry> GetFactoryTableEntries()
{
    return kEntries;
}

const ComponentFactoryTable& GetFactoryTable()
{
    EnsureFamiliesRegistered();
    return Table();
}

int CountFactoryIdsWithClass()
{
    const ComponentFactoryTable& table = GetFactoryTable();
    int n = 0;
    for (const FactoryTableEntry& e : kEntries)
        n += table.slots[static_cast<size_t>(e.typeId)] != nullptr;
    return n;
}

bool RegisterComponentFactory(int typeId, ComponentFactoryFn fn)
{
    if (static_cast<unsigned>(typeId) >= kComponentFactorySlots)
        return false;
    EnsureFamiliesRegistered();
    Table().slots[static_cast<size_t>(typeId)] = fn;
    return true;
}

int RegisterComponentClass(const char* className, ComponentFactoryFn fn)
{
    int n = 0;
    for (const FactoryTableEntry& e : kEntries)
        if (!std::strcmp(e.className, className))
            n += RegisterComponentFactory(e.typeId, fn);
    return n;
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
