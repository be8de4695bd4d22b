// CInstViewSize: the width (output 0) and height (output 1) of the view it is linked into, 0
// without one. It ends the chain like CInstViewArea; a change of the view area fires both
// outputs, width first.
#pragma once

#include "engine/CInst.h"

class CInstViewSize : public CInst
{
  public:
    static constexpr int kTypeId = 421;
    CInstViewSize(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstViewSize"; }
    CString GetName() override;
    CString GetHelp() override;

    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_ViewAreaChanged(uint32_t stamp, int inIndex) override;
};
