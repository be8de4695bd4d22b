// CInstDrawGraphLines (230): a float array plotted as a line or a cardinal curve across the
// area, optionally filled down to the baseline (fill 1 solid, fill 2 a path gradient that
// fades towards the baseline's left end), on a linear or ten-octave x axis. Saves nothing.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawGraphLines : public CInstViewBase
{
  public:
    using CInstViewBase::CInstViewBase;
    const char* GetRuntimeClassName() const override { return "CInstDrawGraphLines"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;

  private:
    void DrawGraph(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom);
};
