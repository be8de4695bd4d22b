// CInstDrawPALines (241): a point array (0 .. 1 on both axes, or -1 .. 1 centred) joined by
// lines or one cardinal curve across the area. Saves nothing.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawPALines : public CInstViewBase
{
  public:
    using CInstViewBase::CInstViewBase;
    const char* GetRuntimeClassName() const override { return "CInstDrawPALines"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;

  private:
    void DrawPoints(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom);
};
