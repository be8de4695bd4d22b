// The bitmap size: pulled with a new stamp each time, so it always measures the bitmap there
// is now.
#include "components/gui/CInstBitmapSize.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/gdiplus/Bitmap.h"
#include "resources/StringResources.h"

CString CInstBitmapSize::GetName()
{
    return LoadResourceString(20553);
}
CString CInstBitmapSize::GetHelp()
{
    return LoadResourceString(20552);
}

void CInstBitmapSize::L2R_TriggerId(uint32_t stamp, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
    if (CInstOutput* out = GetOutput(1))
        out->L2R_TriggerId(stamp);
}

int CInstBitmapSize::R2L_GetInt(uint32_t, int outIndex)
{
    CInstInput* in = GetInput(0);
    const Gdiplus::Bitmap* bitmap = in ? in->R2L_GetBitmap(NewStamp()) : nullptr;
    if (!bitmap)
        return 0;
    if (outIndex == 0)
        return int(bitmap->GetWidth());
    if (outIndex == 1)
        return int(bitmap->GetHeight());
    return 0;
}
