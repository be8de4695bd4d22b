// The bitmap array from bitmaps: a trigger puts a premultiplied copy of the input bitmap into
// the slot of the index (no bitmap empties the slot).
#pragma once

#include "components/gui/BitmapArrayBuilder.h"
#include "components/strings/StringComponent.h"

class CInstBitmapArray2 : public CInstBitmapArrayBuilder
{
    KESTRUNE_STRING_COMPONENT(CInstBitmapArray2, CInstBitmapArrayBuilder)
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};
