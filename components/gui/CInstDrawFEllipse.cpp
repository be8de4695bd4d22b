// The filled ellipse element.
#include "components/gui/CInstDrawFEllipse.h"

#include "components/gui/ViewDrawing.h"
#include "resources/StringResources.h"

CInstDrawFEllipse::CInstDrawFEllipse(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawFEllipse::GetName()
{
    return LoadResourceString(21430);
}
CString CInstDrawFEllipse::GetHelp()
{
    return LoadResourceString(21429);
}

void CInstDrawFEllipse::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                                 int inIndex, const Gdiplus::RectF* clip)
{
    viewdraw::FillArea(this, stamp, g, {x, y, zoom},
                       [&](const Gdiplus::Brush* brush, const Gdiplus::RectF& r)
                       { g->FillEllipse(brush, r); });
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
