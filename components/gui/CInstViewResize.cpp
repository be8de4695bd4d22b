// The view-resize component (see CInstViewResize.h).
#include "components/gui/CInstViewResize.h"

#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"

// Turns a trigger into a new size for the module GUI found through the view input. One fresh stamp
// serves the lookup, both size pulls and the redraw.
CInstViewResize::CInstViewResize(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstViewResize::GetName()
{
    return LoadResourceString(20048);
}
CString CInstViewResize::GetHelp()
{
    return LoadResourceString(20049);
}

bool CInstViewResize::TriggersOnInput(int)
{
    return false;
}

void CInstViewResize::L2R_TriggerId(uint32_t, int inIndex)
{
    // New values on the size inputs change nothing until input 3 is triggered.
    if (inIndex != 3)
        return;
    const uint32_t stamp = NewStamp();
    CInstInput* view = GetInput(0);
    CInstModuleGui* gui = view ? view->R2L_GetModuleGui(stamp) : nullptr;
    if (!gui)
        return;
    CInstInput* width = GetInput(1);
    CInstInput* height = GetInput(2);
    // Starting from the current rectangle keeps X and Y; a missing size input gives 0.
    Gdiplus::RectF rect = gui->GetViewRect();
    rect.Width = width ? width->R2L_GetFloat(stamp) : 0.0f;
    rect.Height = height ? height->R2L_GetFloat(stamp) : 0.0f;
    // The rectangle is set before the redraw is requested with it.
    SetModuleGuiViewRect(gui, false, rect);
    RedrawChangedModuleGui(gui, stamp, true);
}
