// The arc element.
#include "components/gui/CInstDrawArc.h"

#include "components/gui/ViewDrawing.h"
#include "resources/StringResources.h"

// Strokes an arc on a front panel. L2R_Draw hands StrokeArea a callback that receives the pen and
// rectangle and pulls the angles from inputs 3 and 4 itself, then passes the draw call on to the
// base class.
CInstDrawArc::CInstDrawArc(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawArc::GetName()
{
    return LoadResourceString(21416);
}
CString CInstDrawArc::GetHelp()
{
    return LoadResourceString(21415);
}

void CInstDrawArc::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                            int inIndex, const Gdiplus::RectF* clip)
{
    // The pen and the angles come with fresh stamps of their own.
    viewdraw::StrokeArea(this, stamp, NewStamp(), g, {x, y, zoom},
                         [&](const Gdiplus::Pen* pen, const Gdiplus::RectF& r)
                         {
                             const float start = viewdraw::PullFloat(this, 3, NewStamp());
                             const float sweep = viewdraw::PullFloat(this, 4, NewStamp());
                             // A start of 0 with a sweep of 90 runs from the rightmost point down
                             // to the lowest one.
                             g->DrawArc(pen, r, start, sweep);
                         });
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
