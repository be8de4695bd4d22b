// The rectangle outline element.
#include "components/gui/CInstViewDrawRect.h"

#include "components/gui/ViewDrawing.h"
#include "resources/StringResources.h"

// Draws one outline in a draw pass and hands the pass on. StrokeArea supplies the pen and the
// rectangle, and the callback does the stroking.
CInstViewDrawRect::CInstViewDrawRect(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstViewDrawRect::GetName()
{
    return LoadResourceString(25006);
}
CString CInstViewDrawRect::GetHelp()
{
    return LoadResourceString(25007);
}

void CInstViewDrawRect::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                                 int inIndex, const Gdiplus::RectF* clip)
{
    viewdraw::StrokeArea(this, stamp, stamp, g, {x, y, zoom},
                         [&](const Gdiplus::Pen* pen, const Gdiplus::RectF& r)
                         { g->DrawRectangle(pen, r); });
    // Called after the outline is drawn, so components further down the chain paint on top of it.
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
