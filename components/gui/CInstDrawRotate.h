// CInstDrawRotate: everything drawn below it turned by the angle (degrees, clockwise on the
// screen) about the centre (grid units), inputs 1 to 3, pulled afresh each time. Mouse points
// and position queries are turned back into the elements' frame; rectangle redraw requests
// from below go up as the box of the turned rectangle.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawRotate : public CInstViewBase
{
  public:
    static constexpr int kTypeId = 107;
    CInstDrawRotate(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawRotate"; }
    CString GetName() override;
    CString GetHelp() override;

    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                int inIndex) override;
    void R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex) override;

  private:
    struct Turn
    {
        float cx, cy, angle;
    };
    Turn Pull();
    // A point of the outer frame in the frame of the elements below (turned back).
    static Gdiplus::PointF ToInner(const Turn& t, Gdiplus::PointF p);
};
