// A front-panel filled ellipse: the ellipse inscribed in its area, in one colour.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawFEllipse : public CInstViewBase
{
  public:
    CInstDrawFEllipse(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawFEllipse"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
