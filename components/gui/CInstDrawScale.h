// CInstDrawScale: everything drawn below it scaled by (input 1, input 2) about the origin of
// the device space, appended to the world transform. Mouse points and position queries are
// divided by the factors; a scale of 0 makes them infinite, unguarded. Rectangle redraw
// requests from below stop here (elements below repaint through whole-view requests, which
// go on).
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawScale : public CInstViewBase
{
  public:
    static constexpr int kTypeId = 162;
    CInstDrawScale(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawScale"; }
    CString GetName() override;
    CString GetHelp() override;

    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex) override;

  private:
    Gdiplus::PointF Factors();
};
