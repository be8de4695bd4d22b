// The drawing copy: the whole input bitmap in premultiplied ARGB, then the chain's drawing on
// top of it.
#include "components/gui/CInstBitmapToView.h"

#include "components/gui/BitmapSurface.h"
#include "components/gui/ViewDrawing.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "resources/StringResources.h"

CString CInstBitmapToView::GetName()
{
    return LoadResourceString(20555);
}
CString CInstBitmapToView::GetHelp()
{
    return LoadResourceString(20554);
}

void CInstBitmapToView::L2R_TriggerId(uint32_t stamp, int)
{
    CInstInput* in = GetInput(0);
    const Gdiplus::Bitmap* source = in ? in->R2L_GetBitmap(stamp) : nullptr;
    if (!source)
        return;
    const float zoom = viewdraw::IsLinked(this, 1) ? kestrune::PullFloat(this, 1, stamp) : 8.0f;
    // The source may be this component's own copy, seen through a loop of links: copy first.
    std::unique_ptr<Gdiplus::Bitmap> copy;
    if (source->HasPixels())
        copy.reset(
            source->Clone(Gdiplus::Rect(0, 0, int(source->GetWidth()), int(source->GetHeight())),
                          Gdiplus::PixelFormat32bppPARGB));
    if (!copy)
        copy = bitmapsurface::Make(0, 0, Gdiplus::PixelFormat32bppPARGB);
    m_bitmap = std::move(copy);
    bitmapsurface::DrawInto(*this, *m_bitmap, zoom, 0, 1, 2);
}
