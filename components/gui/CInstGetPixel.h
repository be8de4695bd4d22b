// The pixel reader: the straight ARGB colour of one pixel of the input bitmap (opaque black
// outside it), fired on each trigger.
#pragma once

#include "components/strings/StringComponent.h"
#include "gui/GuiValues.h"

class CInstGetPixel : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstGetPixel, CInst)
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    ColourValue* R2L_GetColor(uint32_t stamp, int outIndex) override;

    ColourValue m_colour; // opaque black at construction
};
