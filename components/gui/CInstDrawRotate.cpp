// The draw rotation (see CInstDrawRotate.h).
#include "components/gui/CInstDrawRotate.h"

#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "platform/gdiplus/Graphics.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

CInstDrawRotate::CInstDrawRotate(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawRotate::GetName()
{
    return LoadResourceString(21456);
}
CString CInstDrawRotate::GetHelp()
{
    return LoadResourceString(21455);
}

CInstDrawRotate::Turn CInstDrawRotate::Pull()
{
    auto pull = [this](int index)
    {
        CInstInput* in = GetInput(index);
        return in ? in->R2L_GetFloat(NewStamp()) : 0.0f;
    };
    const float cx = pull(1), cy = pull(2);
    return Turn{cx, cy, pull(3)};
}

void CInstDrawRotate::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                               int inIndex, const Gdiplus::RectF* clip)
{
    if (!g)
        return CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
    const Turn t = Pull();
    Gdiplus::Matrix saved;
    g->GetTransform(&saved);
    // The turning point in device pixels: the centre through the world transform, less the
    // offsets.
    Gdiplus::PointF p(t.cx * zoom, t.cy * zoom);
    saved.TransformPoints(&p);
    p.X -= x;
    p.Y -= y;
    g->TranslateTransform(-p.X, -p.Y, Gdiplus::MatrixOrderAppend);
    g->RotateTransform(t.angle, Gdiplus::MatrixOrderAppend);
    g->TranslateTransform(p.X, p.Y, Gdiplus::MatrixOrderAppend);
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
    g->SetTransform(&saved);
}

Gdiplus::PointF CInstDrawRotate::ToInner(const Turn& t, Gdiplus::PointF p)
{
    const double dx = double(p.X) - t.cx, dy = double(p.Y) - t.cy;
    const double r = std::sqrt(dx * dx + dy * dy);
    // The centre itself has no direction: it stays where it is.
    if (r == 0)
        return Gdiplus::PointF(t.cx, t.cy);
    double a = std::acos(std::clamp(dx / r, -1.0, 1.0));
    if (dy < 0)
        a = -a;
    a -= t.angle * kPi / 180.0;
    return Gdiplus::PointF(float(t.cx + r * std::cos(a)), float(t.cy + r * std::sin(a)));
}

void CInstDrawRotate::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex)
{
    const Gdiplus::PointF q(event->m_x, event->m_y);
    const Gdiplus::PointF inner = ToInner(Pull(), q);
    event->m_x = inner.X;
    event->m_y = inner.Y;
    CInstViewBase::L2R_MouseEvent(stamp, event, inIndex);
    event->m_x = q.X;
    event->m_y = q.Y;
}

MousePositionInfo* CInstDrawRotate::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                             int inIndex)
{
    Gdiplus::PointF inner = ToInner(Pull(), *point);
    return CInstViewBase::L2R_GetMousePositionInfo(stamp, &inner, inIndex);
}

void CInstDrawRotate::R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int outIndex)
{
    const Turn t = Pull();
    const double a = t.angle * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    const double xs[2] = {rect->X, double(rect->X) + rect->Width};
    const double ys[2] = {rect->Y, double(rect->Y) + rect->Height};
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (double px : xs)
        for (double py : ys)
        {
            const double tx = t.cx + (px - t.cx) * c - (py - t.cy) * s;
            const double ty = t.cy + (px - t.cx) * s + (py - t.cy) * c;
            left = std::min(left, tx);
            right = std::max(right, tx);
            top = std::min(top, ty);
            bottom = std::max(bottom, ty);
        }
    Gdiplus::RectF outer(float(left), float(top), float(right - left), float(bottom - top));
    CInstViewBase::R2L_InvalidateRect(stamp, &outer, outIndex);
}
