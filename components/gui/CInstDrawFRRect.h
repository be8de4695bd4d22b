// A front-panel filled rounded rectangle, in one colour; the corner size as for the outline
// (1 grid unit unlinked, else the linked value).
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawFRRect : public CInstViewBase
{
  public:
    CInstDrawFRRect(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawFRRect"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
