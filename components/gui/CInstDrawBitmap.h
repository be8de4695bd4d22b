// A front-panel bitmap: the whole bitmap stretched over the area, or at its natural size (one
// bitmap pixel per screen pixel at zoom 8: pixel size x zoom / 8) from the view's origin when
// no area is linked. A linked opacity other than 255 scales its alpha by opacity / 255.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawBitmap : public CInstViewBase
{
  public:
    CInstDrawBitmap(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawBitmap"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
