// CInstDrawClip: combines the clip region with its area (input 1, pixels of the pass) for
// everything drawn below it, by the mode of input 2: 0 or less intersect, 1 union,
// 2 complement, 3 exclude, 4 or more xor. Without an area the pass goes on unchanged. The
// clip is put back after the pass.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstDrawClip : public CInstViewBase
{
  public:
    static constexpr int kTypeId = 428;
    CInstDrawClip(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawClip"; }
    CString GetName() override;
    CString GetHelp() override;

    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
