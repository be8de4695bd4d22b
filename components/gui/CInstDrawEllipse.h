// A front-panel ellipse outline: the ellipse inscribed in its area, stroked with its pen.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawEllipse : public CInstViewBase
{
  public:
    CInstDrawEllipse(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawEllipse"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
