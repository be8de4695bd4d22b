// The line element: draws, then passes the pass on.
#include "components/gui/CInstDrawLine.h"

#include "components/gui/ViewDrawing.h"
#include "resources/StringResources.h"

CInstDrawLine::CInstDrawLine(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawLine::GetName()
{
    return LoadResourceString(21448);
}
CString CInstDrawLine::GetHelp()
{
    return LoadResourceString(21447);
}

void CInstDrawLine::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                             int inIndex, const Gdiplus::RectF* clip)
{
    viewdraw::StrokeArea(this, stamp, stamp, g, {x, y, zoom},
                         [&](const Gdiplus::Pen* pen, const Gdiplus::RectF& r)
                         { g->DrawLine(pen, r.X, r.Y, r.X + r.Width, r.Y + r.Height); });
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
