// A front-panel bitmap through a colour matrix: the whole bitmap over the area (or at its
// natural size without one, as the plain bitmap element), through the linked matrix; drawn
// plainly without one.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawBitmapRC : public CInstViewBase
{
  public:
    CInstDrawBitmapRC(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawBitmapRC"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
