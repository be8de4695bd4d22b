// CInstDrawRedraw: the base of the front-panel components that request a redraw. A request
// runs the redraw at once, or on the next 10 ms tick when it comes while incoming MIDI is
// being delivered (the MIDI thread only sets the pending flag; the tick runs the redraw on the
// UI thread). Requests while the engine holds redraws are dropped, not deferred, and in the
// plugin a pending redraw does not run while the editor is closed. The class also carries the
// drawing components' view-chain pass-through: mouse-position and view-area pushes go on
// through the first output, module-GUI, view-area, invalidate and capture pulls through the
// first input.
#pragma once

#include "engine/CInstTicker.h"

class CInstDrawRedraw : public CInstTicker10
{
  public:
    using CInstTicker10::CInstTicker10;
    const char* GetRuntimeClassName() const override { return "CInstDrawRedraw"; }

    // The drawing components' own redraw; nothing here.
    virtual void Redraw() {}

    void RequestRedraw();
    void OnTick() override;
    bool IsRedrawPending() const { return m_redrawPending; }

    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    void L2R_ViewAreaChanged(uint32_t stamp, int inIndex) override;
    CInstModuleGui* R2L_GetModuleGui(uint32_t stamp, int outIndex) override;
    ViewArea* R2L_GetViewArea(uint32_t stamp, int outIndex) override;
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex) override;
    void R2L_SetMouseCapture(uint32_t stamp, CLink* link, int outIndex) override;

  private:
    bool m_redrawPending = false;
};
