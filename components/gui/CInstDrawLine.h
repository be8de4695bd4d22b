// A front-panel line: from the top-left corner of its area by the area's width and height
// (either may be negative), stroked with its pen at the zoom of the pass.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawLine : public CInstViewBase
{
  public:
    CInstDrawLine(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawLine"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
