// The bitmap part element. The areas are pulled with the stamp of the pass, the bitmap and the
// matrix with fresh stamps.
#include "components/gui/CInstDrawBitmapArea.h"

#include "components/gui/ViewDrawing.h"
#include "resources/StringResources.h"

// Draws a cut-out of a bitmap into an area of a front panel. L2R_Draw pulls both areas first, then
// the bitmap and the colour matrix, and finally calls the base class whether or not anything was
// drawn.
CInstDrawBitmapArea::CInstDrawBitmapArea(int typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawBitmapArea::GetName()
{
    return LoadResourceString(21420);
}
CString CInstDrawBitmapArea::GetHelp()
{
    return LoadResourceString(21419);
}

void CInstDrawBitmapArea::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y,
                                   float zoom, int inIndex, const Gdiplus::RectF* clip)
{
    const viewdraw::Pass pass{x, y, zoom};
    auto source = viewdraw::PullArea(this, 2, stamp);
    auto dest = viewdraw::PullArea(this, 3, stamp);
    // The bitmap is pulled only once both areas and a graphics object are there. Only the
    // destination goes through the pass's pixel conversion, so zooming changes the size on screen,
    // not the part taken.
    if (source && dest && g)
        if (Gdiplus::Bitmap* bitmap = viewdraw::PullBitmap(this, 1, NewStamp()))
            viewdraw::DrawBitmapPart(
                g, bitmap, pass.ToPixels(*dest),
                Gdiplus::RectF(source->x, source->y, source->width, source->height),
                viewdraw::PullColourMatrix(this, 4, NewStamp()));
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
