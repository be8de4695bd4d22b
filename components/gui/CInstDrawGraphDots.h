// CInstDrawGraphDots (618): a float array plotted as filled dots of a radius in grid units;
// centred (-1 .. 1) unless its centred input says otherwise. Saves nothing.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawGraphDots : public CInstViewBase
{
  public:
    using CInstViewBase::CInstViewBase;
    const char* GetRuntimeClassName() const override { return "CInstDrawGraphDots"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;

  private:
    void DrawDots(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom);
};
