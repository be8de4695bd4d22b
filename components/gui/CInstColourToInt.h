// A colour into its four channel integers (alpha, red, green, blue on outputs 0 to 3).
#pragma once

#include "engine/CInst.h"

class CInstColourToInt : public CInst
{
  public:
    CInstColourToInt(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstColourToInt"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
};

// Fires outputs 0 to 3 in order with the stamp: the colour splitters' trigger.
void FireFourOutputs(CInst& component, uint32_t stamp);
