// The GUI-chain pass-through of view components (see CInstViewBase.h).
#include "components/gui/CInstViewBase.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

// Relays the calls of the view chain: R2L requests go up to input 0, L2R calls go down to output
// 0. The connector index of the caller is ignored. Without the connector, calls that return a
// pointer give null and the others do nothing. Subclasses translate the arguments or the result
// around these versions, so a stack of components converts one step at a time.
WndArea* CInstViewBase::R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom, int)
{
    CInstInput* in = GetInput(0);
    return in ? in->R2L_GetWndArea(stamp, rect, zoom) : nullptr;
}
void CInstViewBase::R2L_SetMouseCapture(uint32_t stamp, CLink* link, int)
{
    if (CInstInput* in = GetInput(0))
        in->R2L_SetMouseCapture(stamp, link);
}
void CInstViewBase::R2L_ClearMouseCapture(uint32_t stamp, int)
{
    if (CInstInput* in = GetInput(0))
        in->R2L_ClearMouseCapture(stamp);
}
void CInstViewBase::R2L_Invalidate(uint32_t stamp, int)
{
    if (CInstInput* in = GetInput(0))
        in->R2L_Invalidate(stamp);
}
void CInstViewBase::R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int)
{
    if (CInstInput* in = GetInput(0))
        in->R2L_InvalidateRect(stamp, rect);
}
// The pointer comes straight from the component above, so a subclass that needs other values must
// fill a record of its own.
ViewArea* CInstViewBase::R2L_GetViewArea(uint32_t stamp, int)
{
    CInstInput* in = GetInput(0);
    return in ? in->R2L_GetViewArea(stamp) : nullptr;
}
CInstModuleGui* CInstViewBase::R2L_GetModuleGui(uint32_t stamp, int)
{
    CInstInput* in = GetInput(0);
    return in ? in->R2L_GetModuleGui(stamp) : nullptr;
}
// Null also when nothing is linked in below, so callers have to test the result.
MousePositionInfo* CInstViewBase::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                           int)
{
    CInstOutput* out = GetOutput(0);
    return out ? out->L2R_GetMousePositionInfo(stamp, point) : nullptr;
}
void CInstViewBase::L2R_GetGuiItems(uint32_t stamp, CInstList* items, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_GetGuiItems(stamp, items);
}
void CInstViewBase::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_MouseEvent(stamp, event);
}
// Stamp, position, zoom and clip go down as given; a subclass changes them before it calls this.
void CInstViewBase::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                             int, const Gdiplus::RectF* clip)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_Draw(stamp, g, x, y, zoom, clip);
}
void CInstViewBase::L2R_ViewAreaChanged(uint32_t stamp, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_ViewAreaChanged(stamp);
}
