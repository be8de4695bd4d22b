// A front-panel radial gradient fill: an ellipse, or a rectangle when the shape text contains
// "rect" (any case), from the centre colour to the surround colour. The gradient's own shape
// is one pixel larger on every side than the filled one. The centre is the shape's own unless
// the centre x or centre y input is linked (then both are read, in grid units); the focus
// scales (0 unlinked) give the part around the centre that is the centre colour throughout.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstFillRadialGradRect : public CInstViewBase
{
  public:
    CInstFillRadialGradRect(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFillRadialGradRect"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
