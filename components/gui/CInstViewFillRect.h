// A front-panel filled rectangle, in one colour.
#pragma once

#include "components/gui/CInstViewBase.h"

// Only the draw pass differs from the base among the view-chain operations; mouse events, area
// queries and redraw requests pass through the element untouched.
class CInstViewFillRect : public CInstViewBase
{
  public:
    CInstViewFillRect(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstViewFillRect"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
