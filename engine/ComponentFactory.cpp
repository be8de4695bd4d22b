// The factory table: a plain array of creation functions, filled by the catalogue before its
// first use.
#include "engine/ComponentFactory.h"

#include <cstddef>
#include <mutex>

namespace
{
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

bool InTable(int typeId)
{
    return static_cast<unsigned>(typeId) < kComponentFactorySlots;
}
} // namespace

const ComponentFactoryTable& GetFactoryTable()
{
    EnsureFamiliesRegistered();
    return Table();
}

bool RegisterComponentFactory(int typeId, ComponentFactoryFn fn)
{
    if (!InTable(typeId))
        return false;
    EnsureFamiliesRegistered();
    Table().slots[static_cast<size_t>(typeId)] = fn;
    return true;
}

bool SetFactoryFixedType(int typeId, int connectorType)
{
    if (!InTable(typeId))
        return false;
    EnsureFamiliesRegistered();
    Table().fixedTypes[static_cast<size_t>(typeId)] = static_cast<int8_t>(connectorType);
    return true;
}

int GetFactoryFixedType(int typeId)
{
    return InTable(typeId) ? GetFactoryTable().fixedTypes[static_cast<size_t>(typeId)]
                           : kNoFixedConnectorType;
}

CInst* CreateComponentById(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    if (!InTable(typeId))
        return nullptr;
    ComponentFactoryFn fn = GetFactoryTable().slots[static_cast<size_t>(typeId)];
    return fn ? fn(typeId, engine, parent, x, y) : nullptr;
}

CInst* CreateComponent(CInstCustom* module, int typeId, CSynth* engine, int x, int y)
{
    return CreateComponentById(typeId, engine, module, x, y);
}

bool SetFactoryCreatedAs(int typeId, int createdAs)
{
    if (!InTable(typeId))
        return false;
    EnsureFamiliesRegistered();
    Table().createdAs[static_cast<size_t>(typeId)] = static_cast<int16_t>(createdAs);
    return true;
}

int GetFactoryCreatedAs(int typeId)
{
    if (!InTable(typeId))
        return typeId;
    const int createdAs = GetFactoryTable().createdAs[static_cast<size_t>(typeId)];
    return createdAs ? createdAs : typeId;
}
