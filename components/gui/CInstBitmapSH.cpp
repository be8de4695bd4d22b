// The bitmap sample-and-hold component (see CInstBitmapSH.h).
#include "components/gui/CInstBitmapSH.h"

#include "components/gui/BitmapCodec.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

// Keeps its own copy of the input bitmap, taken on a trigger at input 1, so the output holds still
// until the next trigger. The copy goes into the schematic on a save and comes back on a load.
KESTRUNE_STRING_TEXTS(CInstBitmapSH, 20551, 20550)

CInstBitmapSH::~CInstBitmapSH()
{
    delete m_pHeld;
}

void CInstBitmapSH::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 1)
        return;
    delete m_pHeld;
    m_pHeld = kestrune::CopyPremultiplied(kestrune::PullBitmap(this, 0, NewStamp()));
    kestrune::TriggerOutput(this, 0, NewStamp());
    kestrune::TriggerOutput(this, 1, NewStamp());
}

Gdiplus::Bitmap* CInstBitmapSH::R2L_GetBitmap(uint32_t, int)
{
    return m_pHeld;
}

void CInstBitmapSH::SaveBinData(CArchive& ar)
{
    // Input 2 is pulled only when there is a bitmap to encode.
    const CString word = m_pHeld ? kestrune::PullString(this, 2, NewStamp()) : CString();
    kestrune::WriteEmbeddedImage(ar, m_pHeld, word);
}

void CInstBitmapSH::LoadBinData(CArchive& ar, int16_t)
{
    // When no image can be read, the held bitmap stays as it was.
    if (Gdiplus::Bitmap* loaded = kestrune::ReadEmbeddedImage(ar))
    {
        delete m_pHeld;
        m_pHeld = loaded;
    }
}
