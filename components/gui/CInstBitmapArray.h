// The bitmap array from files: a trigger loads the named image file into the slot of the
// index (through PNG in memory, so the slot never refers to the file).
#pragma once

#include "components/gui/BitmapArrayBuilder.h"
#include "components/strings/StringComponent.h"

#include <vector>

class CInstBitmapArray : public CInstBitmapArrayBuilder
{
    KESTRUNE_STRING_COMPONENT(CInstBitmapArray, CInstBitmapArrayBuilder)
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    std::vector<uint8_t> m_scratch; // the PNG of the last file read
};
