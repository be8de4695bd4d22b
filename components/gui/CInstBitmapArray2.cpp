// The bitmap array from bitmaps (see CInstBitmapArray2.h).
#include "components/gui/CInstBitmapArray2.h"

#include "components/gui/BitmapCodec.h"
#include "resources/StringResources.h"

KESTRUNE_STRING_TEXTS(CInstBitmapArray2, 20537, 20536)

void CInstBitmapArray2::L2R_TriggerId(uint32_t, int inIndex)
{
    if (Clear(inIndex) || inIndex != 2)
        return;
    const int index = kestrune::PullInt(this, 1, NewStamp());
    // The bitmap is pulled before the slot is looked up, so the pull happens even for an index
    // without a slot; in that case nothing is copied and neither output fires.
    Gdiplus::Bitmap* bitmap = kestrune::PullBitmap(this, 0, NewStamp());
    Gdiplus::Bitmap** slot = EmptySlot(index);
    if (!slot)
        return;
    *slot = kestrune::CopyPremultiplied(bitmap);
    kestrune::TriggerOutput(this, 0, NewStamp());
    kestrune::TriggerOutput(this, 1, NewStamp());
}
