// Text measuring: the box that a text really covers when it is laid out in an area with a font
// and a string format, exactly as it would be drawn there, offered as an area in grid units
// (the font is pulled at zoom 1.0, so one pixel of the measuring layout is one grid unit).
// Without a font the text is measured in "Arial Black" one grid unit high; without a format
// it is centred both ways. The GDI+ padding of 1/6 em on each side is part of the box.
//
// A measurement needs the editor window, as drawing text does: without one the last box
// stays. Each stamp measures at most once; a trigger passes on once per stamp.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

class CInstMeasureText : public CInst
{
  public:
    CInstMeasureText(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMeasureText"; }
    CString GetName() override;
    CString GetHelp() override;
    AreaValue* R2L_GetArea(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    void Measure(uint32_t stamp);

    Area m_result;              // the bounding box of the last measurement
    int32_t m_lastStamp = -1;   // the stamp of the last area pull that measured
    int32_t m_lastTrigger = -1; // the stamp of the last trigger passed on
};
