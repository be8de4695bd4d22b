// CInstMouseOver (225 on a View input, 499 on a Mouse input): whether the pointer is over the
// area of input 1. Plain and captured moves pull the area with a new stamp; with one, the flag
// becomes x in [area.x, area.x + width) and y in [area.y, area.y + height) (left and top edges
// inside, right and bottom outside), and a change fires output 0 with a new stamp. Without an
// area the flag stays. The event is never marked handled and goes no further; every other
// chain operation passes on as in any view element. Output 0 answers the flag.
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstMouseOver : public CInstViewBase
{
  public:
    CInstMouseOver(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMouseOver"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;

    bool m_inside = false;
};
