// The filled rectangle element.
#include "components/gui/CInstViewFillRect.h"

#include "components/gui/ViewDrawing.h"
#include "resources/StringResources.h"

// Draws one filled rectangle in a draw pass and hands the pass on. FillArea supplies the brush and
// the rectangle, and the callback does the filling.
CInstViewFillRect::CInstViewFillRect(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstViewFillRect::GetName()
{
    return LoadResourceString(21128);
}
CString CInstViewFillRect::GetHelp()
{
    return LoadResourceString(21129);
}

void CInstViewFillRect::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                                 int inIndex, const Gdiplus::RectF* clip)
{
    viewdraw::FillArea(this, stamp, g, {x, y, zoom},
                       [&](const Gdiplus::Brush* brush, const Gdiplus::RectF& r)
                       { g->FillRectangle(brush, r); });
    // Called after the fill, so components further down the chain paint on top of it.
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
