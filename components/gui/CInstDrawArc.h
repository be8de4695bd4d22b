// A front-panel arc of the ellipse inscribed in its area: start and sweep angles in degrees,
// clockwise from the positive x axis. The pen and the angles are pulled with fresh stamps of
// their own, the area with the stamp of the pass.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawArc : public CInstViewBase
{
  public:
    CInstDrawArc(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawArc"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
