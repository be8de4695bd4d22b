// What the view model needs of a toolbox row to place it: the component type it creates, or
// the saved module it carries with the factory that instantiates that module at a point.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"

#include <functional>

class CInst;
class CInstCustom;

struct ToolboxEntry
{
    int typeId = 0;
    // A saved module: its name and the factory (module, point in schematic pixels, zoom) ->
    // the new component or null. Empty for a primitive's row.
    CString savedModuleName;
    std::function<CInst*(CInstCustom*, Gdiplus::PointF, float)> createSavedModule;

    bool HasSavedModule() const { return static_cast<bool>(createSavedModule); }
};
