// The pixel writer (see CInstSetPixel.h).
#include "components/gui/CInstSetPixel.h"

#include "components/gui/BitmapCodec.h"
#include "engine/CInstInput.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Bitmap.h"
#include "resources/StringResources.h"

KESTRUNE_STRING_TEXTS(CInstSetPixel, 25282, 25281)

bool CInstSetPixel::Inside(const Gdiplus::Bitmap& bitmap, int x, int y)
{
    // The limits are exclusive: in a bitmap 10 wide, x = 9 is inside and x = 10 is not. Negative
    // values are ruled out before the casts to unsigned.
    return x >= 0 && y >= 0 && static_cast<unsigned>(x) < bitmap.GetWidth() &&
           static_cast<unsigned>(y) < bitmap.GetHeight();
}

Gdiplus::Bitmap* CInstSetPixel::PullPosition(CInst* c, uint32_t stamp, int* x, int* y)
{
    Gdiplus::Bitmap* bitmap = kestrune::PullBitmap(c, 0, stamp);
    if (bitmap)
    {
        *x = kestrune::PullInt(c, 1, stamp);
        *y = kestrune::PullInt(c, 2, stamp);
    }
    return bitmap;
}

void CInstSetPixel::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    int x = 0, y = 0;
    // Only a trigger at input 4 writes. For the other inputs the bitmap stays null and nothing is
    // pulled.
    Gdiplus::Bitmap* bitmap = inIndex == 4 ? PullPosition(this, stamp, &x, &y) : nullptr;
    if (!bitmap || !Inside(*bitmap, x, y))
        return;
    CInstInput* in = GetInput(3);
    // The colour is pulled last, once the position is known to be valid; without a colour the
    // pixel keeps its value.
    if (ColourValue* colour = in ? in->R2L_GetColor(stamp) : nullptr)
        bitmap->SetPixel(x, y, Gdiplus::Color(colour->argb));
}
