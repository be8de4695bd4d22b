// The rounded rectangle outline element.
#include "components/gui/CInstDrawRRect.h"

#include "components/gui/ViewDrawing.h"
#include "gui/DrawingFunctions.h"
#include "resources/StringResources.h"

CInstDrawRRect::CInstDrawRRect(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawRRect::GetName()
{
    return LoadResourceString(21458);
}
CString CInstDrawRRect::GetHelp()
{
    return LoadResourceString(21457);
}

void CInstDrawRRect::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                              int inIndex, const Gdiplus::RectF* clip)
{
    viewdraw::StrokeArea(
        this, stamp, stamp, g, {x, y, zoom},
        [&](const Gdiplus::Pen* pen, const Gdiplus::RectF& r)
        { DrawRoundedRect(g, pen, r, viewdraw::PullFloat(this, 3, stamp, 1.0f) * zoom); });
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
