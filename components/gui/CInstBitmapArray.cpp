// The bitmap array from files (see CInstBitmapArray.h).
#include "components/gui/CInstBitmapArray.h"

#include "components/gui/BitmapCodec.h"
#include "resources/StringResources.h"

KESTRUNE_STRING_TEXTS(CInstBitmapArray, 20535, 20534)

void CInstBitmapArray::L2R_TriggerId(uint32_t, int inIndex)
{
    if (Clear(inIndex) || inIndex != 2)
        return;
    const CString name = kestrune::PullString(this, 0, NewStamp());
    const int index = kestrune::PullInt(this, 1, NewStamp());
    // Checked before the load, so an index out of range reads no file and fires no output.
    if (index < 0 || index >= kMaxBitmapArraySlots)
        return;
    // A load that gives null leaves the slot as it was, yet both outputs below still fire.
    if (Gdiplus::Bitmap* loaded = kestrune::LoadThroughEncoder(name, "image/png", &m_scratch))
        *EmptySlot(index) = loaded;
    kestrune::TriggerOutput(this, 0, NewStamp());
    kestrune::TriggerOutput(this, 1, NewStamp());
}
