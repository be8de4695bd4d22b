// The drawing quality view (see CInstSmooth.h).
#include "components/values/CInstSmooth.h"

#include "components/gui/DrawingQualityScope.h"
#include "engine/CInstInput.h"
#include "resources/StringResources.h"

// Changes the drawing quality for one draw pass by wrapping the base class call in a
// DrawingQualityScope. L2R_Draw pulls both flags with the stamp of the pass, opens the scope as
// smooth or sharp, lets CInstViewBase draw, then ends the scope. Without a graphics there is
// nothing to set, so the call goes straight to the base.
CString CInstSmooth::GetName()
{
    return LoadResourceString(25394);
}
CString CInstSmooth::GetHelp()
{
    return LoadResourceString(25395);
}

void CInstSmooth::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                           int inIndex, const Gdiplus::RectF* clip)
{
    if (!g)
    {
        CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
        return;
    }
    CInstInput* smoothIn = GetInput(1);
    CInstInput* textIn = GetInput(2);
    const bool smooth = smoothIn && smoothIn->R2L_GetBoolean(stamp);
    const bool clearType =
        textIn && textIn->GetLinkCount() > 0 ? textIn->R2L_GetBoolean(stamp) : !smooth;
    DrawingQualityScope scope;
    if (smooth)
        scope.BeginSmooth(g, clearType);
    else
        scope.BeginSharp(g, clearType);
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
    scope.End();
}
