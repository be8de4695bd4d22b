// The body of a component whose box shows a text (the multi-line text box, the code
// components): the box, the white text area with the text view drawn into it, and the grey
// marks that tell the text goes on below or above what is shown. Grid units: the box spans
// (x, y - 0.4) to (x + width + 2, y + height + 0.4), the text area is (x + 1, y, width, height).
#pragma once

#include "engine/ISchematicWnd.h"
#include "platform/gdiplus/GdiPlusTypes.h"

#include <cstdint>

class CInst;
class CMultiLineEditor;
namespace Gdiplus
{
class Graphics;
}

struct TextBoxLook
{
    float width = 0;  // of the text area
    float height = 0; // of the text area
    Gdiplus::ARGB colour = 0;
    // The textured error border's bitmap when the component is in error, else 0.
    int errorBorderBitmap = 0;
};

// While the shadow option is on the box's and the connectors' shadows; the box; the error
// border; the connectors; the text area and the view's text; with an engine the scroll marks;
// the caption above the box.
void DrawTextBoxBody(CInst& component, Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom,
                     const TextBoxLook& look, CMultiLineEditor& view);

// The nearest whole pixel of an edge (plus 0.5, toward zero; NaN gives 0), kept in the int32
// range, and a rectangle's edges so.
int32_t RoundedPixelEdge(float v);
PixelRect RoundedPixelRect(const Gdiplus::RectF& r);

// The text area `area` (the graphics' own coordinates) in the device pixels the view draws in:
// each edge plus 0.5, truncated, after the graphics' translation.
PixelRect TextAreaPixels(Gdiplus::Graphics* g, const Gdiplus::RectF& area);
