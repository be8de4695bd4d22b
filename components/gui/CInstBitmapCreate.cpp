// The drawing surface: create replaces the bitmap, redraw draws over the one there is.
#include "components/gui/CInstBitmapCreate.h"

#include "components/gui/BitmapSurface.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "resources/StringResources.h"

// Makes a bitmap or reuses the one it has, and lets the chain on its View output draw into it.
// Input 3 pulls size and zoom and replaces the bitmap; input 4 pulls only the zoom and needs a
// bitmap to be there. R2L_GetViewArea works out the view's size from inputs 0 to 2.
CString CInstBitmapCreate::GetName()
{
    return LoadResourceString(20539);
}
CString CInstBitmapCreate::GetHelp()
{
    return LoadResourceString(20538);
}

void CInstBitmapCreate::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 3)
    {
        const int width = kestrune::PullInt(this, 0, NewStamp());
        const int height = kestrune::PullInt(this, 1, NewStamp());
        const float zoom = kestrune::PullFloat(this, 2, stamp);
        // The old bitmap is freed before the new one is made, so the two are not in memory
        // together.
        m_bitmap.reset();
        m_bitmap = bitmapsurface::Make(width, height, Gdiplus::PixelFormat32bppARGB);
        bitmapsurface::DrawInto(*this, *m_bitmap, zoom, 0, 1, 2);
    }
    else if (inIndex == 4 && m_bitmap)
        bitmapsurface::DrawInto(*this, *m_bitmap, kestrune::PullFloat(this, 2, stamp), 0, 1, 2);
}

ViewArea* CInstBitmapCreate::R2L_GetViewArea(uint32_t, int outIndex)
{
    if (outIndex != 1)
        return nullptr;
    const int width = kestrune::PullInt(this, 0, NewStamp());
    const int height = kestrune::PullInt(this, 1, NewStamp());
    const float zoom = kestrune::PullFloat(this, 2, NewStamp());
    // Written as !(zoom > 0) so that a NaN zoom is refused as well as zero and negative ones.
    if (width <= 0 || height <= 0 || !(zoom > 0))
        return nullptr;
    // Width 200 and height 100 at zoom 8 give an area of 25 x 12.5 units.
    m_viewArea = Area{0, 0, float(width) / zoom, float(height) / zoom};
    return &m_viewArea;
}
