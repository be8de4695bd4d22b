// The factory table's data and the registration of classes by name.
#include "catalogue/ComponentFactory.h"

#include "engine/CInOutSymbol.h"
#include "engine/CPrimitiveSymbol.h"
#include "platform/mfc/CString.h"

#include <cstddef>
#include <cstring>

namespace
{
constexpr FactoryTableEntry kEntries[] = {
#define FACTORY_ID(id, cls, createdAs) {id, #cls, createdAs, kNoFixedConnectorType},
#define FACTORY_LEGACY(id, cls, createdAs, fixedType)                                              \
    {id, #cls, createdAs, kConnectorType##fixedType},
#include "catalogue/FactoryTable.def"
#undef FACTORY_LEGACY
#undef FACTORY_ID
};

std::vector<std::string>& RegisteredNames()
{
    static std::vector<std::string> names;
    return names;
}

int CountDataRows(const char* className)
{
    int n = 0;
    for (const FactoryTableEntry& e : kEntries)
        n += !std::strcmp(e.className, className);
    return n;
}

// Joins every family's class list with the data.
class TableRegistry final : public ComponentClassRegistry
{
  public:
    void Add(const char* className, ComponentFactoryFn fn) override
    {
        RegisteredNames().emplace_back(className);
        RegisterComponentClass(className, fn);
    }
};
} // namespace

#define COMPONENT_FAMILY(Name) void Register##Name##Family(ComponentClassRegistry& registry);
#include "catalogue/ComponentFamilies.def"
#undef COMPONENT_FAMILY

void RegisterComponentFamilies()
{
    TableRegistry registry;
#define COMPONENT_FAMILY(Name) Register##Name##Family(registry);
#include "catalogue/ComponentFamilies.def"
#undef COMPONENT_FAMILY
    for (const FactoryTableEntry& e : kEntries)
    {
        if (e.fixedType != kNoFixedConnectorType)
            SetFactoryFixedType(e.typeId, e.fixedType);
        SetFactoryCreatedAs(e.typeId, e.createdAs);
    }
}

std::span<const FactoryTableEntry> GetFactoryTableEntries()
{
    return kEntries;
}

int CountFactoryIdsWithClass()
{
    const ComponentFactoryTable& table = GetFactoryTable();
    int n = 0;
    for (const FactoryTableEntry& e : kEntries)
        n += table.slots[static_cast<size_t>(e.typeId)] != nullptr;
    return n;
}

int RegisterComponentClass(const char* className, ComponentFactoryFn fn)
{
    int n = 0;
    for (const FactoryTableEntry& e : kEntries)
        if (!std::strcmp(e.className, className))
            n += RegisterComponentFactory(e.typeId, fn);
    return n;
}

const std::vector<std::string>& GetRegisteredClassNames()
{
    GetFactoryTable();
    return RegisteredNames();
}

std::vector<std::string> GetRegisteredClassesMissingFromTable()
{
    std::vector<std::string> missing;
    for (const std::string& name : GetRegisteredClassNames())
        if (!CountDataRows(name.c_str()))
            missing.push_back(name);
    return missing;
}

CInst* CreatePrimitiveIfAllowed(int16_t typeId)
{
    const CPrimitiveSymbol* row = GetPrimitiveSymbol(typeId);
    if (!row || !(row->HasTag(CString("rel")) || row->HasTag(CString("beta"))))
        return nullptr;
    return CreateComponentById(typeId, nullptr, nullptr, 0, 0);
}
