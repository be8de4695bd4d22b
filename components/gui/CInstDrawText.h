// A front-panel text: the text of input 3, whole, laid out in the area in the colour of input
// 2. Without a font it is "Arial Black" one grid unit high; without a string format it is
// centred both ways. The font and the format are pulled with fresh stamps.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawText : public CInstViewBase
{
  public:
    CInstDrawText(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawText"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
