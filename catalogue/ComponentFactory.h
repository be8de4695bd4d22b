// The catalogue's side of the component factory: the table's data (catalogue/FactoryTable.def,
// the one place that ties type ids to classes), registration of a class by name into every id
// the data gives it, the family list (catalogue/ComponentFamilies.def), and the toolbox's
// creation gate. The table itself and creation by id are the model's (engine/ComponentFactory.h).
#pragma once

#include "engine/ComponentFactory.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One row of the table's data: the class serving typeId, the id its constructor gives, and the
// connector type the id fixes (kNoFixedConnectorType for most ids).
struct FactoryTableEntry
{
    int typeId;
    const char* className;
    int createdAs;
    int fixedType;
};
// Every row, in ascending type id order.
std::span<const FactoryTableEntry> GetFactoryTableEntries();
// Type ids of the data whose slot holds a function.
int CountFactoryIdsWithClass();

// Stores fn in the slot of every id the data gives className; answers how many (0 for a name
// the data does not know).
int RegisterComponentClass(const char* className, ComponentFactoryFn fn);

// The class names the families registered, in registration order, and those of them the
// data does not name (a class that no id would ever create).
const std::vector<std::string>& GetRegisteredClassNames();
std::vector<std::string> GetRegisteredClassesMissingFromTable();

// A free-standing sample (no engine, no parent, at 0, 0) of a catalogued type tagged "rel" or
// "beta"; null for any other id.
CInst* CreatePrimitiveIfAllowed(int16_t typeId);
