// The filled rounded rectangle element.
#include "components/gui/CInstDrawFRRect.h"

#include "components/gui/ViewDrawing.h"
#include "gui/DrawingFunctions.h"
#include "resources/StringResources.h"

CInstDrawFRRect::CInstDrawFRRect(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawFRRect::GetName()
{
    return LoadResourceString(21454);
}
CString CInstDrawFRRect::GetHelp()
{
    return LoadResourceString(21453);
}

void CInstDrawFRRect::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                               int inIndex, const Gdiplus::RectF* clip)
{
    viewdraw::FillArea(
        this, stamp, g, {x, y, zoom},
        [&](const Gdiplus::Brush* brush, const Gdiplus::RectF& r)
        { FillRoundedRect(g, brush, r, viewdraw::PullFloat(this, 3, stamp, 1.0f) * zoom); });
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
