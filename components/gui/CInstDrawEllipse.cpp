// The ellipse outline element.
#include "components/gui/CInstDrawEllipse.h"

#include "components/gui/ViewDrawing.h"
#include "resources/StringResources.h"

CInstDrawEllipse::CInstDrawEllipse(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawEllipse::GetName()
{
    return LoadResourceString(21428);
}
CString CInstDrawEllipse::GetHelp()
{
    return LoadResourceString(21427);
}

void CInstDrawEllipse::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                                int inIndex, const Gdiplus::RectF* clip)
{
    viewdraw::StrokeArea(this, stamp, stamp, g, {x, y, zoom},
                         [&](const Gdiplus::Pen* pen, const Gdiplus::RectF& r)
                         { g->DrawEllipse(pen, r); });
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
