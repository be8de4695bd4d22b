// The pixel reader (see CInstGetPixel.h).
#include "components/gui/CInstGetPixel.h"

#include "components/gui/BitmapCodec.h"
#include "components/gui/CInstSetPixel.h"
#include "platform/gdiplus/Bitmap.h"
#include "resources/StringResources.h"

KESTRUNE_STRING_TEXTS(CInstGetPixel, 22224, 22223)

void CInstGetPixel::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // Inputs other than 3 leave the bitmap null and end here, so the stored colour changes only on
    // a trigger at input 3.
    int x = 0, y = 0;
    Gdiplus::Bitmap* bitmap =
        inIndex == 3 ? CInstSetPixel::PullPosition(this, stamp, &x, &y) : nullptr;
    if (!bitmap)
        return;
    if (!CInstSetPixel::Inside(*bitmap, x, y))
        m_colour.argb = 0xFF000000u;
    else
    {
        // If the read fails, the colour of the previous trigger stays, and the output still fires.
        Gdiplus::Color c;
        if (bitmap->GetPixel(x, y, &c) == Gdiplus::Ok)
            m_colour.argb = c.GetValue();
    }
    RenewStamp(&stamp);
    kestrune::TriggerOutput(this, 0, stamp);
}

// Answers the colour stored by the last trigger; a pull does not read the bitmap.
ColourValue* CInstGetPixel::R2L_GetColor(uint32_t, int)
{
    return &m_colour;
}
