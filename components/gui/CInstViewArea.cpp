// The view-area component (see CInstViewArea.h).
#include "components/gui/CInstViewArea.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "gui/GuiValues.h"
#include "resources/StringResources.h"

CInstViewArea::CInstViewArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstViewArea::GetName()
{
    return LoadResourceString(25948);
}
CString CInstViewArea::GetHelp()
{
    return LoadResourceString(25947);
}

AreaValue* CInstViewArea::R2L_GetArea(uint32_t stamp, int)
{
    CInstInput* view = GetInput(0);
    ViewArea* area = view ? view->R2L_GetViewArea(stamp) : nullptr;
    if (!area)
        return nullptr;
    // The producer's own record, moved to the origin: the caller reads it before its next pull.
    area->x = 0;
    area->y = 0;
    return area;
}

void CInstViewArea::L2R_ViewAreaChanged(uint32_t, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NewStamp());
}
