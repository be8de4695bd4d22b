// CInstViewBase: the base of view and draw components in a GUI chain. What travels towards
// the window (module-GUI, area, invalidation and capture pulls) goes on through input 0; what
// travels from the window (drawing, mouse events, item collection, mouse-position and
// view-area pushes) goes on through output 0. A subclass overrides what it changes and calls
// the base to pass the rest on.
#pragma once

#include "engine/CInst.h"

class CInstViewBase : public CInst
{
  public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstViewBase"; }

    WndArea* R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom,
                            int outIndex) override;
    void R2L_SetMouseCapture(uint32_t stamp, CLink* link, int outIndex) override;
    void R2L_ClearMouseCapture(uint32_t stamp, int outIndex) override;
    void R2L_Invalidate(uint32_t stamp, int outIndex) override;
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex) override;
    ViewArea* R2L_GetViewArea(uint32_t stamp, int outIndex) override;
    CInstModuleGui* R2L_GetModuleGui(uint32_t stamp, int outIndex) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    void L2R_GetGuiItems(uint32_t stamp, CInstList* items, int inIndex) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
    void L2R_ViewAreaChanged(uint32_t stamp, int inIndex) override;
};
