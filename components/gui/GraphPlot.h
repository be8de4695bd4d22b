// Where the graph elements and the display base place a value: the shared scale of a float
// array plotted across an area (value i of n at i / (n - 1) of the width, or on ten octaves
// below the right edge), and a value between the bottom edge (0) and the top edge (1), or
// centred between -1 and 1. All in float, as the drawing is.
#pragma once

#include "gui/GuiValues.h"

#include <cmath>

namespace graphplot
{
// An area converted to pixels of a draw pass: x·zoom − offset x, widths × zoom.
struct PixelRect
{
    float left;
    float top;
    float width;
    float height;
};

inline PixelRect ToPixels(const Area& a, float offsetX, float offsetY, float zoom)
{
    return {a.x * zoom - offsetX, a.y * zoom - offsetY, a.width * zoom, a.height * zoom};
}

// The fraction of the width at which value i of n lies. Value 0 lies on the left edge, also
// when there is only one value (where i / (n - 1) would divide by zero).
inline float XFraction(int i, int n, bool logarithmic)
{
    if (i <= 0 || n <= 1)
        return 0;
    const float f = static_cast<float>(i) / static_cast<float>(n - 1);
    return logarithmic ? 1 + 0.1f * std::log2(f) : f;
}

// The fraction of the height, from the top, at which value v lies.
inline float YFraction(float v, bool centred)
{
    return centred ? (1 - v) / 2 : 1 - v;
}
} // namespace graphplot
