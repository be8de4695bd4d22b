// A front-panel rounded rectangle outline, stroked with its pen. The corner size (the side of
// the square that holds each corner arc) is 1 grid unit while its input is unlinked, else the
// linked value, 0 included (square corners).
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawRRect : public CInstViewBase
{
  public:
    CInstDrawRRect(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawRRect"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
