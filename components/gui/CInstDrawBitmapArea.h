// A part of a bitmap on a front panel: the source area, taken in bitmap pixels exactly as
// pulled (not zoomed, not offset), stretched over the destination area, through the linked
// colour matrix if any.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawBitmapArea : public CInstViewBase
{
  public:
    CInstDrawBitmapArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawBitmapArea"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
