// CInstSmooth (224): in a front panel's view chain, sets how everything drawn after it is
// rendered: input 1 smooth (anti-aliased) or sharp shapes, input 2 the ClearType text hint
// (unlinked: the opposite of the smooth flag). The graphics gets its own settings back after
// the pass. Every other GUI-chain call passes through.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstSmooth : public CInstViewBase
{
  public:
    static constexpr int kTypeId = 224;
    using CInstViewBase::CInstViewBase;
    const char* GetRuntimeClassName() const override { return "CInstSmooth"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom, int inIndex,
                  const Gdiplus::RectF* clip) override;
};
