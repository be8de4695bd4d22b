// The pen component: a pen of a colour, a thickness and a dash word, made anew at every pull
// at the puller's zoom. Drawing components pull at zoom 1 and scale the width themselves.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

class CInstPen : public CInst
{
  public:
    CInstPen(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstPen"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    PenValue* R2L_GetPen(uint32_t stamp, float zoom, int outIndex) override;

    // The dash style a dash word names: a number 1 to 4 or DASH, DOT, DASHDOT, DASHDOTDOT in
    // any case; everything else is solid.
    static int32_t DashStyleOf(CString word);

  private:
    PenValue m_pen; // the last pull's pen
};
