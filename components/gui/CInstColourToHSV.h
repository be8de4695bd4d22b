// A colour into hue (whole degrees, 0 to 360), saturation and value (0 to 255): as the text
// "h,s,v" on output 0 and as integers on outputs 1 to 3.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

struct HsvTriple
{
    int hue = 0;
    int saturation = 0;
    int value = 0;
};

// Alpha is ignored; no colour gives 0, 0, 0. Ties between maxima go to the secondary hues
// (red and green 60, green and blue 180, blue and red 300); reds just below a full turn round
// to 360.
HsvTriple ColourToHsv(const ColourValue* colour);

class CInstColourToHSV : public CInst
{
  public:
    CInstColourToHSV(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstColourToHSV"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;

  private:
    const ColourValue* PullColour(uint32_t stamp);
};
