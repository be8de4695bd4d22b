// CInstBitmapResize (275): the input bitmap stretched by the factor of input 1 (each side
// scaled in single precision and truncated) on a trigger at input 2. Saves nothing.
#pragma once

#include "components/gui/BitmapSurface.h"

class CInstBitmapResize : public CInstBitmapHolder
{
  public:
    using CInstBitmapHolder::CInstBitmapHolder;
    const char* GetRuntimeClassName() const override { return "CInstBitmapResize"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};
