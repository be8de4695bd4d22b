// The pixel writer: sets one pixel of the input bitmap itself (the producer's bitmap, in
// place); nothing fires and nothing is redrawn.
#pragma once

#include "components/strings/StringComponent.h"

class CInstSetPixel : public CInst
{
    KESTRUNE_STRING_COMPONENT(CInstSetPixel, CInst)
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    // Whether (x, y) is a pixel of the bitmap.
    static bool Inside(const Gdiplus::Bitmap& bitmap, int x, int y);
    // The bitmap of input 0 and the position of inputs 1 and 2, pulled with the stamp; null
    // (x and y not pulled) without a bitmap.
    static Gdiplus::Bitmap* PullPosition(CInst* c, uint32_t stamp, int* x, int* y);
};
