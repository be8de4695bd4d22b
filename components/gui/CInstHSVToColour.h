// Hue, saturation and value into an opaque colour: from the text "h,s,v" on input 0 when it
// has exactly three parts, else from the integers on inputs 1 to 3.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

// Single precision; the hue is taken modulo a turn, saturation and value are not clamped (a
// channel keeps the low 8 bits of its integer).
uint32_t HsvToColour(int32_t hue, int32_t saturation, int32_t value);

class CInstHSVToColour : public CInst
{
  public:
    CInstHSVToColour(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstHSVToColour"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;

  private:
    ColourValue m_colour;
};
