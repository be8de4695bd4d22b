// What the icons inside buttons share: the destination rectangle of an icon (moved by the
// offset, scaled by the zoom) and their two pen widths, which follow the icon's height.
#pragma once

#include "gui/DrawingFunctions.h"
#include "platform/gdiplus/GdiPlusTypes.h"

#include <algorithm>

inline Gdiplus::RectF IconDestRect(const Gdiplus::RectF& r, float zoom, Gdiplus::PointF o)
{
    return ScaleRect(Gdiplus::RectF(r.X + o.X, r.Y + o.Y, r.Width, r.Height), zoom, true);
}

// max(1, height / 16).
inline float ThinIconPen(const Gdiplus::RectF& r)
{
    return std::max(1.0f, r.Height / 16.0f);
}

// max(1, height / 12).
inline float MediumIconPen(const Gdiplus::RectF& r)
{
    return std::max(1.0f, r.Height / 12.0f);
}
