// The component factory: one creation function per type id (0 .. 1199), registered by the
// catalogue's families. CreateComponentById answers null for an id above 1199 (taken as
// unsigned) or without a registered function; the component is not placed in any module.
// The families' registrations run once, before the first registration or creation from
// outside them, so a function registered later (a test's) replaces a family's.
#pragma once

#include <cstdint>

class CInst;
class CInstCustom;
class CSynth;

using ComponentFactoryFn = CInst* (*)(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);

constexpr int kComponentFactorySlots = 1200;

// Replaces the function of typeId; false for an id outside the table.
bool RegisterComponentFactory(int typeId, ComponentFactoryFn fn);
CInst* CreateComponentById(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
// The same with the module first.
CInst* CreateComponent(CInstCustom* module, int typeId, CSynth* engine, int x, int y);

// The creation function of a class constructed as (typeId, engine, parent, x, y).
template <class T> CInst* MakeComponent(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    return new T(typeId, engine, parent, x, y);
}

// Calls every family's registration function (catalogue/ComponentFamilies.cpp).
void RegisterComponentFamilies();
