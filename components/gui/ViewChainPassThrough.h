// The pass-through of a view-chain element: every operation of the chain goes on unchanged.
// Operations from the module GUI towards the end of the chain (drawing, mouse events,
// position queries, GUI-item and wireless-output collection, view-area notices) go on along
// output 0; operations towards the module GUI (window-area, view-area and module-GUI queries,
// redraw requests, mouse capture) go on through input 0. Each answer is the answer of that
// call, or none when the connector is missing.
//
// It is a template over the base so that the ticking redraw elements (CInstDrawRedraw, on
// CInstTicker10) forward exactly as the plain view elements (CInstViewBase, on CInst) do.
#pragma once

#include "engine/CInst.h"
#include "engine/CInstTicker.h"

template <class Base> class ViewChainPassThrough : public Base
{
  public:
    using Base::Base;

    WndArea* R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom,
                            int outIndex) override;
    void R2L_SetMouseCapture(uint32_t stamp, CLink* link, int outIndex) override;
    void R2L_ClearMouseCapture(uint32_t stamp, int outIndex) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    void R2L_Invalidate(uint32_t stamp, int outIndex) override;
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex) override;
    void L2R_GetGuiItems(uint32_t stamp, GuiItemList* items, int inIndex) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
    void L2R_GetWirelessOuts(int level, CInstList* outs, int inIndex) override;
    ViewArea* R2L_GetViewArea(uint32_t stamp, int outIndex) override;
    void L2R_ViewAreaChanged(uint32_t stamp, int inIndex) override;
    CInstModuleGui* R2L_GetModuleGui(uint32_t stamp, int outIndex) override;
};

extern template class ViewChainPassThrough<CInst>;
extern template class ViewChainPassThrough<CInstTicker10>;
