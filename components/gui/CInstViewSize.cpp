// The view-size component (see CInstViewSize.h).
#include "components/gui/CInstViewSize.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "gui/GuiValues.h"
#include "resources/StringResources.h"

// Answers float pulls with the size of the view area above, asked for afresh on each pull and not
// stored. A change notice from the view becomes triggers on the outputs.
CInstViewSize::CInstViewSize(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstViewSize::GetName()
{
    return LoadResourceString(25954);
}
CString CInstViewSize::GetHelp()
{
    return LoadResourceString(25953);
}

float CInstViewSize::R2L_GetFloat(uint32_t stamp, int outIndex)
{
    CInstInput* view = GetInput(0);
    const ViewArea* area = view ? view->R2L_GetViewArea(stamp) : nullptr;
    if (!area)
        return 0.0f;
    // Any index other than 0 reads the height.
    return outIndex == 0 ? area->width : area->height;
}

void CInstViewSize::L2R_ViewAreaChanged(uint32_t, int)
{
    // Each output fires with a new stamp of its own, and the notice itself goes no further.
    for (int i = 0; i < 2; ++i)
        if (CInstOutput* out = GetOutput(i))
            out->L2R_TriggerId(NewStamp());
}
