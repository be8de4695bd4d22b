// A front-panel linear gradient fill: a rectangle, or an ellipse when the shape text contains
// "ell" (any case), from the start colour to the end colour at an angle (degrees, clockwise
// from the top edge). The gradient spans a rectangle one pixel larger on every side than the
// shape, its angle is not scaled with the rectangle, and it repeats (tiles) beyond its ends.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstFillLinearGradRect : public CInstViewBase
{
  public:
    CInstFillLinearGradRect(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFillLinearGradRect"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
