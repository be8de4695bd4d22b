// The bitmap array element (see CInstBitmapGetAt.h).
#include "components/gui/CInstBitmapGetAt.h"

#include "components/gui/BitmapCodec.h"
#include "engine/CInstInput.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Bitmap.h"
#include "resources/StringResources.h"

// Copies one bitmap out of the input array and serves the copy, so the output does not hang on the
// array's own bitmaps. A trigger at input 2 and ReLinkStreamInputs both go through Take, and the
// outputs fire only when it found a bitmap.
KESTRUNE_STRING_TEXTS(CInstBitmapGetAt, 20543, 20542)

CInstBitmapGetAt::~CInstBitmapGetAt()
{
    delete m_pCopy;
}

bool CInstBitmapGetAt::Take(uint32_t stamp)
{
    CInstInput* in = GetInput(0);
    BitmapArray* array = in ? in->R2L_GetBitmapArray(stamp) : nullptr;
    const int index = kestrune::PullInt(this, 1, stamp);
    // With 3 bitmaps the indexes 0 to 2 pass; -1 and 3 return false and the earlier copy stays.
    if (!array || index < 0 || static_cast<size_t>(index) >= array->bitmaps.size())
        return false;
    Gdiplus::Bitmap* slot = array->bitmaps[static_cast<size_t>(index)];
    if (!slot)
        return false;
    delete m_pCopy;
    m_pCopy = kestrune::CopyInOwnFormat(slot);
    return true;
}

void CInstBitmapGetAt::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 2 || !Take(stamp))
        return;
    // Both outputs share one renewed stamp here, while the input pulls used the incoming one.
    RenewStamp(&stamp);
    kestrune::TriggerOutput(this, 0, stamp);
    kestrune::TriggerOutput(this, 1, stamp);
}

void CInstBitmapGetAt::ReLinkStreamInputs()
{
    if (!Take(NewStamp()))
        return;
    kestrune::TriggerOutput(this, 0, NewStamp());
    kestrune::TriggerOutput(this, 1, NewStamp());
}

Gdiplus::Bitmap* CInstBitmapGetAt::R2L_GetBitmap(uint32_t, int)
{
    return m_pCopy;
}
