// The factory table: a plain array of creation functions, filled at start-up by the
// catalogue's registrations.
#include "catalogue/ComponentFactory.h"

#include <array>
#include <cstddef>

namespace
{
std::array<ComponentFactoryFn, kComponentFactorySlots>& Table()
{
    static std::array<ComponentFactoryFn, kComponentFactorySlots> table{};
    return table;
}
} // namespace

bool RegisterComponentFactory(int typeId, ComponentFactoryFn fn)
{
    if (static_cast<unsigned>(typeId) >= kComponentFactorySlots)
        return false;
    Table()[static_cast<size_t>(typeId)] = fn;
    return true;
}

CInst* CreateComponentById(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    if (static_cast<unsigned>(typeId) >= kComponentFactorySlots)
        return nullptr;
    ComponentFactoryFn fn = Table()[static_cast<size_t>(typeId)];
    return fn ? fn(typeId, engine, parent, x, y) : nullptr;
}

CInst* CreateComponent(CInstCustom* module, int typeId, CSynth* engine, int x, int y)
{
    return CreateComponentById(typeId, engine, module, x, y);
}
