// A front-panel rectangle outline, stroked with its pen.
#pragma once

#include "components/gui/CInstViewBase.h"

// Of the view-chain operations only the draw pass is changed; mouse events, area queries and
// redraw requests run through the base as if the element were not there.
class CInstViewDrawRect : public CInstViewBase
{
  public:
    CInstViewDrawRect(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstViewDrawRect"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
