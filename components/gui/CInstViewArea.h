// CInstViewArea: the area of the view it is linked into, as (0, 0, view width, view height).
// It ends the chain: draw passes and mouse events that reach it go no further. A change of
// the view area fires its output.
#pragma once

#include "engine/CInst.h"

class CInstViewArea : public CInst
{
  public:
    static constexpr int kTypeId = 420;
    CInstViewArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstViewArea"; }
    CString GetName() override;
    CString GetHelp() override;

    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    void L2R_ViewAreaChanged(uint32_t stamp, int inIndex) override;
};
