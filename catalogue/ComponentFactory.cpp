// The factory table: a plain array of creation functions, filled by the families'
// registrations before its first use.
#include "catalogue/ComponentFactory.h"

#include <array>
#include <cstddef>
#include <mutex>

namespace
{
std::array<ComponentFactoryFn, kComponentFactorySlots>& Table()
{
    static std::array<ComponentFactoryFn, kComponentFactorySlots> table{};
    return table;
}

// True on the thread that runs the families' registrations, whose own calls must not wait.
thread_local bool t_registeringFamilies = false;

void EnsureFamiliesRegistered()
{
    static std::once_flag once;
    if (t_registeringFamilies)
        return;
    std::call_once(once, [] {
        t_registeringFamilies = true;
        RegisterComponentFamilies();
        t_registeringFamilies = false;
    });
}
} // namespace

bool RegisterComponentFactory(int typeId, ComponentFactoryFn fn)
{
    if (static_cast<unsigned>(typeId) >= kComponentFactorySlots)
        return false;
    EnsureFamiliesRegistered();
    Table()[static_cast<size_t>(typeId)] = fn;
    return true;
}

CInst* CreateComponentById(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    if (static_cast<unsigned>(typeId) >= kComponentFactorySlots)
        return nullptr;
    EnsureFamiliesRegistered();
    ComponentFactoryFn fn = Table()[static_cast<size_t>(typeId)];
    return fn ? fn(typeId, engine, parent, x, y) : nullptr;
}

CInst* CreateComponent(CInstCustom* module, int typeId, CSynth* engine, int x, int y)
{
    return CreateComponentById(typeId, engine, module, x, y);
}
