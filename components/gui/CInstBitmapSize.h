// CInstBitmapSize (226): the width (output 0) and height (output 1) of the input bitmap, 0
// without one; a trigger goes on from both outputs with its own stamp.
#pragma once

#include "engine/CInst.h"

class CInstBitmapSize : public CInst
{
  public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstBitmapSize"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
};
