// The bitmap load component (see CInstBitmapLoad.h).
#include "components/gui/CInstBitmapLoad.h"

#include "components/gui/BitmapCodec.h"
#include "platform/gdiplus/Bitmap.h"
#include "resources/StringResources.h"

// Reads the image named by input 0 on a trigger at input 1 and owns the decoded bitmap until the
// next good read, a clear at input 2 or destruction. A failed read keeps the earlier bitmap, and
// both outputs fire all the same.
KESTRUNE_STRING_TEXTS(CInstBitmapLoad, 20545, 20544)

CInstBitmapLoad::~CInstBitmapLoad()
{
    delete m_pBitmap;
}

void CInstBitmapLoad::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 2)
    {
        delete m_pBitmap;
        // R2L_GetBitmap hands out this pointer and the destructor deletes it, so it must not be
        // left dangling.
        m_pBitmap = nullptr;
        return;
    }
    if (inIndex != 1)
        return;
    const CString name =
        kestrune::ResolveSchematicPath(this, kestrune::PullString(this, 0, NewStamp()));
    std::vector<uint8_t> encoded;
    if (Gdiplus::Bitmap* loaded = kestrune::LoadThroughEncoder(name, "image/bmp", &encoded))
    {
        delete m_pBitmap;
        m_pBitmap = loaded;
        m_encoded = std::move(encoded);
    }
    kestrune::TriggerOutput(this, 0, NewStamp());
    kestrune::TriggerOutput(this, 1, NewStamp());
}

Gdiplus::Bitmap* CInstBitmapLoad::R2L_GetBitmap(uint32_t, int)
{
    return m_pBitmap;
}

bool CInstBitmapLoad::TriggersOnInput(int)
{
    return false;
}
