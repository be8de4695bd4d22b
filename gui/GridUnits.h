// Grid units and pixels: front-panel and schematic geometry is in grid units; drawing
// multiplies by the zoom of the view (pixels per grid unit, 8 by default). Converters that
// need pixel numbers independent of any view use the fixed factors below.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

constexpr float kDefaultZoom = 8.0f;
constexpr float kGridToPixels = 8.0f;
constexpr float kPixelsToGrid = 0.125f;

inline float GridToPixels(float v)
{
    return v * kGridToPixels;
}
inline float PixelsToGrid(float v)
{
    return v * kPixelsToGrid;
}
inline Gdiplus::RectF GridToPixels(const Gdiplus::RectF& a)
{
    return Gdiplus::RectF(a.X * kGridToPixels, a.Y * kGridToPixels, a.Width * kGridToPixels,
                          a.Height * kGridToPixels);
}
inline Gdiplus::RectF PixelsToGrid(const Gdiplus::RectF& a)
{
    return Gdiplus::RectF(a.X * kPixelsToGrid, a.Y * kPixelsToGrid, a.Width * kPixelsToGrid,
                          a.Height * kPixelsToGrid);
}
