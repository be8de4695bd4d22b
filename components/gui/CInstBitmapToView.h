// CInstBitmapToView (278): a premultiplied copy of the input bitmap, drawn into by the chain
// below its View output at the zoom of input 1 (8 when unlinked), on a trigger at any input.
// Saves nothing.
#pragma once

#include "components/gui/BitmapSurface.h"

class CInstBitmapToView : public CInstBitmapHolder
{
  public:
    using CInstBitmapHolder::CInstBitmapHolder;
    const char* GetRuntimeClassName() const override { return "CInstBitmapToView"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};
