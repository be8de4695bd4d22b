// The body of a component whose box shows a text (the multi-line text box, the code
// components): the box, the white text area with the text view drawn into it, and the grey
// marks that tell the text goes on below or above what is shown. Grid units: the box spans
// (x, y - 0.4) to (x + width + 2, y + height + 0.4), the text area is (x + 1, y, width, height).
#pragma once

#include "engine/ISchematicWnd.h"
#include "platform/gdiplus/GdiPlusTypes.h"

#include <cstdint>

class CInst;
class CInstCustom;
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

// ---- opening the box's editor over its text area ----

// Where a component's editor opens: the engine's editor window and the module the component
// is in. Both null when either is missing: then no editor opens.
struct TextEditorPlace
{
    ISchematicWnd* window = nullptr;
    CInstCustom* module = nullptr;
};
TextEditorPlace FindTextEditorPlace(CInst& component);

// The text area (`width` x `height` units, its corner at (x + 1, y) of the component at
// (x, y)) in the editor window's pixels: zoomed, less the module's scroll.
Gdiplus::RectF TextAreaInWindow(const CInst& component, const CInstCustom& module, float width,
                                float height);

// The editor's zoom: twice its module's, 16 outside a module.
float TextEditorZoom(const CInstCustom* module);

// Shows the editor just opened with the keyboard focus; a press inside the component (both
// coordinates above 0, in the module's units) puts the caret where it was.
void FocusTextEditor(CMultiLineEditor& editor, const CInst& component, Gdiplus::PointF press,
                     float zoom);
