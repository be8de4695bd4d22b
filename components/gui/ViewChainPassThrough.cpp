// The view-chain pass-through (see ViewChainPassThrough.h).
#include "components/gui/ViewChainPassThrough.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

// Relays each view-chain call to a single neighbour: the R2L_ calls through input 0, the L2R_
// calls through output 0. The connector is looked up anew on each call and nothing is kept in
// between. The index of the connector a call came in on is left unnamed and unused. Without a
// connector the queries answer null and the other calls simply end here. A derived element that
// overrides one of these must still forward the call, or the chain stops at it.
template <class Base>
WndArea* ViewChainPassThrough<Base>::R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect,
                                                    float zoom, int)
{
    CInstInput* in = this->GetInput(0);
    return in ? in->R2L_GetWndArea(stamp, rect, zoom) : nullptr;
}

template <class Base>
void ViewChainPassThrough<Base>::R2L_SetMouseCapture(uint32_t stamp, CLink* link, int)
{
    if (CInstInput* in = this->GetInput(0))
        in->R2L_SetMouseCapture(stamp, link);
}

template <class Base> void ViewChainPassThrough<Base>::R2L_ClearMouseCapture(uint32_t stamp, int)
{
    if (CInstInput* in = this->GetInput(0))
        in->R2L_ClearMouseCapture(stamp);
}

template <class Base>
MousePositionInfo* ViewChainPassThrough<Base>::L2R_GetMousePositionInfo(uint32_t stamp,
                                                                        Gdiplus::PointF* point, int)
{
    // This query runs forward, unlike the other three that return an answer.
    CInstOutput* out = this->GetOutput(0);
    return out ? out->L2R_GetMousePositionInfo(stamp, point) : nullptr;
}

template <class Base> void ViewChainPassThrough<Base>::R2L_Invalidate(uint32_t stamp, int)
{
    if (CInstInput* in = this->GetInput(0))
        in->R2L_Invalidate(stamp);
}

// The rectangle goes on as the same pointer, with no offset or scaling applied on the way.
template <class Base>
void ViewChainPassThrough<Base>::R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int)
{
    if (CInstInput* in = this->GetInput(0))
        in->R2L_InvalidateRect(stamp, rect);
}

template <class Base>
void ViewChainPassThrough<Base>::L2R_GetGuiItems(uint32_t stamp, GuiItemList* items, int)
{
    if (CInstOutput* out = this->GetOutput(0))
        out->L2R_GetGuiItems(stamp, items);
}

template <class Base>
void ViewChainPassThrough<Base>::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int)
{
    if (CInstOutput* out = this->GetOutput(0))
        out->L2R_MouseEvent(stamp, event);
}

template <class Base>
void ViewChainPassThrough<Base>::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y,
                                          float zoom, int, const Gdiplus::RectF* clip)
{
    if (CInstOutput* out = this->GetOutput(0))
        out->L2R_Draw(stamp, g, x, y, zoom, clip);
}

// The level is neither raised nor lowered, so passing through this element does not count as one.
template <class Base>
void ViewChainPassThrough<Base>::L2R_GetWirelessOuts(int level, CInstList* outs, int)
{
    if (CInstOutput* out = this->GetOutput(0))
        out->L2R_GetWirelessOuts(level, outs);
}

template <class Base> ViewArea* ViewChainPassThrough<Base>::R2L_GetViewArea(uint32_t stamp, int)
{
    CInstInput* in = this->GetInput(0);
    return in ? in->R2L_GetViewArea(stamp) : nullptr;
}

template <class Base> void ViewChainPassThrough<Base>::L2R_ViewAreaChanged(uint32_t stamp, int)
{
    if (CInstOutput* out = this->GetOutput(0))
        out->L2R_ViewAreaChanged(stamp);
}

template <class Base>
CInstModuleGui* ViewChainPassThrough<Base>::R2L_GetModuleGui(uint32_t stamp, int)
{
    CInstInput* in = this->GetInput(0);
    return in ? in->R2L_GetModuleGui(stamp) : nullptr;
}

// The member bodies are visible only in this source file, so a further base needs its own
// instantiation line here, or its users fail to link.
template class ViewChainPassThrough<CInst>;
template class ViewChainPassThrough<CInstTicker10>;
