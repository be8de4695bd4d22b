// The body of a component whose box shows a text (see TextBoxBody.h).
#include "components/gui/TextBoxBody.h"

#include "components/gui/CMultiLineEditor.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "gui/SchematicDrawing.h"
#include "platform/gdiplus/Gdiplus.h"
#include "schematic/CInstCustom.h"

#include <cmath>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// Draws a text box in layers and works out where its in-place editor belongs. Positions and sizes
// come in grid units and are multiplied by the zoom; the text view receives whole pixels. Drawing
// goes from back to front, so the order of the calls decides what covers what. The editor helpers
// use the same one-unit left margin as the drawing, which keeps the editor over the drawn text.
constexpr Gdiplus::ARGB kShadowColour = 0x80808080;
constexpr Gdiplus::ARGB kTextAreaColour = 0xFFFFFFFF;

RectF Scaled(const RectF& r, float z)
{
    return RectF(r.X * z, r.Y * z, r.Width * z, r.Height * z);
}
} // namespace

// Adds a half and cuts toward zero: 2.5 gives 3, and -1.7 gives -1. NaN gives 0.
int32_t RoundedPixelEdge(float v)
{
    const float r = std::trunc(v + 0.5f);
    if (std::isnan(r))
        return 0;
    if (r <= -2147483648.0f)
        return INT32_MIN;
    // The largest float below 2^31; converting anything beyond the int32 range would be undefined,
    // so both ends are clamped first.
    if (r >= 2147483520.0f)
        return INT32_MAX;
    return static_cast<int32_t>(r);
}

// Rounds the edges, not the size: X 1.4 with width 2.3 gives edges 1 and 4.
PixelRect RoundedPixelRect(const RectF& r)
{
    return PixelRect{RoundedPixelEdge(r.X), RoundedPixelEdge(r.Y), RoundedPixelEdge(r.X + r.Width),
                     RoundedPixelEdge(r.Y + r.Height)};
}

PixelRect TextAreaPixels(Gdiplus::Graphics* g, const RectF& area)
{
    Gdiplus::Matrix transform;
    g->GetTransform(&transform);
    // Adds only the translation of the transform; a scale or rotation in it is not applied.
    return RoundedPixelRect(
        RectF(area.X + transform.OffsetX(), area.Y + transform.OffsetY(), area.Width, area.Height));
}

void DrawTextBoxBody(CInst& component, Gdiplus::Graphics* g, PointF pos, float zoom,
                     const TextBoxLook& look, CMultiLineEditor& view)
{
    if (!g)
        return;
    // For width 10 the body is 12 wide, leaving one unit on each side of the text area.
    const RectF body(pos.X, pos.Y - 0.4f, look.width + 2.0f, look.height + 0.8f);
    if (IsShadowOptionOn())
    {
        Gdiplus::SolidBrush shadow{Gdiplus::Color(kShadowColour)};
        g->FillRectangle(
            &shadow, Scaled(RectF(body.X + 0.4f, body.Y + 0.4f, body.Width, body.Height), zoom));
        component.DrawConnectorsAt(g, pos, zoom, 1);
    }
    Gdiplus::SolidBrush fill{Gdiplus::Color(look.colour)};
    g->FillRectangle(&fill, Scaled(body, zoom));
    if (look.errorBorderBitmap)
        DrawTexturedBorder(g, look.errorBorderBitmap, Scaled(body, zoom), zoom);
    component.DrawConnectorsAt(g, pos, zoom, 0);
    const RectF area = Scaled(RectF(pos.X + 1.0f, pos.Y, look.width, look.height), zoom);
    Gdiplus::SolidBrush white{Gdiplus::Color(kTextAreaColour)};
    g->FillRectangle(&white, area);
    const PixelRect pixels = TextAreaPixels(g, area);
    view.DrawInto(g, &pixels, zoom);
    if (component.GetSynth())
        DrawTextScrollMarks(g, area, zoom, view.HasMoreBelow(), view.GetTopLine() > 0);
    DrawLabelBubble(g, component.m_caption, PointF(pos.X, pos.Y - 1.5f),
                    std::trunc(look.width + 4.0f), zoom);
}

TextEditorPlace FindTextEditorPlace(CInst& component)
{
    CSynth* engine = component.GetSynth();
    // Stays null without an engine; the caller then gets an empty place.
    ISchematicWnd* window = engine ? engine->GetEditorWindow() : nullptr;
    CInstCustom* module = component.GetParent();
    if (!window || !module)
        return {};
    return {window, module};
}

RectF TextAreaInWindow(const CInst& component, const CInstCustom& module, float width, float height)
{
    const float zoom = module.m_zoom;
    // The scroll is subtracted after zooming, so it counts in pixels: m_x 10, zoom 8 and scroll 20
    // give 68.
    return RectF((static_cast<float>(component.m_x) + 1.0f) * zoom - module.m_scrollX,
                 static_cast<float>(component.m_y) * zoom - module.m_scrollY, width * zoom,
                 height * zoom);
}

float TextEditorZoom(const CInstCustom* module)
{
    return module ? module->m_zoom * 2.0f : 16.0f;
}

void FocusTextEditor(CMultiLineEditor& editor, const CInst& component, PointF press, float zoom)
{
    // The editor is shown before it gets the press. A press with either coordinate at or below
    // zero only focuses it.
    editor.ShowAndFocus();
    if (press.X > 0 && press.Y > 0)
        editor.LeftButtonDown(
            RoundedPixelEdge((press.X - static_cast<float>(component.m_x) - 1.0f) * zoom),
            RoundedPixelEdge((press.Y - static_cast<float>(component.m_y)) * zoom));
}
