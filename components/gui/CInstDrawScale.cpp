// The draw scale (see CInstDrawScale.h).
#include "components/gui/CInstDrawScale.h"

#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "platform/gdiplus/Graphics.h"
#include "resources/StringResources.h"

CInstDrawScale::CInstDrawScale(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawScale::GetName()
{
    return LoadResourceString(21460);
}
CString CInstDrawScale::GetHelp()
{
    return LoadResourceString(21459);
}

Gdiplus::PointF CInstDrawScale::Factors()
{
    CInstInput* sx = GetInput(1);
    CInstInput* sy = GetInput(2);
    const float fx = sx ? sx->R2L_GetFloat(NewStamp()) : 0.0f;
    return Gdiplus::PointF(fx, sy ? sy->R2L_GetFloat(NewStamp()) : 0.0f);
}

void CInstDrawScale::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                              int inIndex, const Gdiplus::RectF* clip)
{
    if (!g)
        return CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
    const Gdiplus::PointF f = Factors();
    Gdiplus::Matrix saved;
    g->GetTransform(&saved);
    g->ScaleTransform(f.X, f.Y, Gdiplus::MatrixOrderAppend);
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
    g->SetTransform(&saved);
}

void CInstDrawScale::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex)
{
    const Gdiplus::PointF f = Factors();
    const float x = event->m_x, y = event->m_y;
    event->m_x = x / f.X;
    event->m_y = y / f.Y;
    CInstViewBase::L2R_MouseEvent(stamp, event, inIndex);
    event->m_x = x;
    event->m_y = y;
}

MousePositionInfo* CInstDrawScale::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                            int inIndex)
{
    const Gdiplus::PointF f = Factors();
    Gdiplus::PointF inner(point->X / f.X, point->Y / f.Y);
    return CInstViewBase::L2R_GetMousePositionInfo(stamp, &inner, inIndex);
}

void CInstDrawScale::R2L_InvalidateRect(uint32_t, Gdiplus::RectF*, int)
{
    // Left as it has always been: the rectangle is not converted and goes no further.
}
