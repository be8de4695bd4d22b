// Four integers (alpha, red, green, blue) into a colour; each keeps its low 8 bits.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

class CInstIntToColour : public CInst
{
  public:
    CInstIntToColour(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstIntToColour"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;

  private:
    ColourValue m_colour;
};
