/*
 * Buttons here own one icon each, and control runs in two passes. SetRect stores the button's
 * rectangle and derives the icon's from it. DrawContent then turns the button's disabled,
 * selected, pressed and hover flags into a fade or a colour on the icon and calls the icon's Draw.
 * The icons know nothing of button state: they map their own rectangle through IconDestRect with
 * the zoom and offset and paint with what was last set. A new look therefore has to be set before
 * Draw.
 */
#include "editor/ConnectorPopupButtons.h"

#include "editor/ButtonIcons.h"
#include "engine/CInOutSymbol.h"
#include "gui/DrawingFunctions.h"

#include <algorithm>
#include <cmath>

using namespace Gdiplus;

namespace
{
constexpr ARGB kIdleGrey = 0xFF969696;
constexpr ARGB kOnGrey = 0xFF6E6E6E;
constexpr ARGB kMoveFill = 0xFFE1E1E1;
// Already shifted into the top byte, so it can be ORed onto a colour whose alpha was masked off.
constexpr ARGB kDisabledAlpha = 0x96000000;

// Draws an open line through count points, so 4 points give 3 segments.
void StrokeLines(Graphics* g, ARGB colour, float width, const PointF* points, int count)
{
    Pen pen{Color(colour), width};
    pen.SetLineJoin(LineJoinBevel);
    g->DrawLines(&pen, points, count);
}

// Replaces the alpha instead of scaling it: 0xFFE1E1E1 becomes 0x96E1E1E1, and a fully transparent
// colour would become visible too.
ARGB WithDisabledAlpha(ARGB colour, bool disabled)
{
    return disabled ? (colour & 0x00FFFFFFu) | kDisabledAlpha : colour;
}
} // namespace

// ---- icons ----

CGOConnectorIcon::CGOConnectorIcon(int typeId, const RectF& rect, bool visible)
    : CGraphicsObj(rect), m_typeId(typeId)
{
    m_bVisible = visible;
}

CGOConnectorIcon::~CGOConnectorIcon() = default;

// Stores the values for the next Draw and leaves the cached bitmap alone, so a hover change does
// not render the glyph again.
void CGOConnectorIcon::SetFade(float opacity, float desaturation)
{
    m_opacity = opacity;
    m_desaturation = desaturation;
}

void CGOConnectorIcon::Draw(Graphics* graphics, float zoom, PointF offset)
{
    const CInOutSymbol* symbol = GetConnectorTypeSymbol(m_typeId);
    if (!graphics || !symbol)
        return;
    const RectF r = IconDestRect(m_rect, zoom, offset);
    // Truncated to whole pixels; an icon under one pixel either way is skipped, as no bitmap could
    // be made for it.
    const int w = static_cast<int>(r.Width);
    const int h = static_cast<int>(r.Height);
    if (w <= 0 || h <= 0)
        return;
    // The size is the whole cache key, which is enough because the type id is set in the
    // constructor and the fade is not baked in. Moving the icon reuses the bitmap; zooming usually
    // renders it again.
    if (!m_pBitmap || static_cast<int>(m_pBitmap->GetWidth()) != w ||
        static_cast<int>(m_pBitmap->GetHeight()) != h)
    {
        m_pBitmap = std::make_unique<Bitmap>(w, h, PixelFormat32bppPARGB);
        Graphics canvas(m_pBitmap.get());
        DrawingQualityScope quality;
        quality.BeginSmooth(&canvas, false);
        // Leaves a tenth free on each side: a 40 x 30 bitmap gets the glyph in a 32 x 24 rectangle
        // at (4, 3).
        symbol->DrawInRect(&canvas, RectF(0.1f * w, 0.1f * h, 0.8f * w, 0.8f * h), false);
        quality.End();
    }
    DrawImageFaded(graphics, m_pBitmap.get(), r.X, r.Y, m_opacity, m_desaturation);
}

CGOMoveConnectorIcon::CGOMoveConnectorIcon(int direction, const RectF& rect, ARGB colour)
    : CGOOutlineIcon(rect, colour), m_direction(direction)
{
}

void CGOMoveConnectorIcon::Draw(Graphics* graphics, float zoom, PointF offset)
{
    if (!graphics)
        return;
    const RectF r = IconDestRect(m_rect, zoom, offset);
    // The apex sits on the top edge for direction 0 and on the bottom edge for any other value.
    const float apexY = m_direction == 0 ? r.Y : r.Y + r.Height;
    const float baseY = m_direction == 0 ? r.Y + r.Height : r.Y;
    const PointF triangle[4] = {PointF(r.X + r.Width / 2, apexY), PointF(r.X, baseY),
                                PointF(r.X + r.Width, baseY), PointF(r.X + r.Width / 2, apexY)};
    // The top byte is the alpha. The default fill 0x00FFFFFF has none, so an icon whose fill was
    // not set is drawn as an outline.
    if (m_fillColour >> 24)
    {
        SolidBrush fill{Color(m_fillColour)};
        graphics->FillPolygon(&fill, triangle, 3);
    }
    // The outline follows the fill, which would otherwise cover the inner half of the line.
    Pen pen{Color(m_colour), ThinIconPen(r)};
    pen.SetLineJoin(LineJoinBevel);
    graphics->DrawPolygon(&pen, triangle, 3);
}

void CGORenameConnectorIcon::Draw(Graphics* graphics, float zoom, PointF offset)
{
    if (!graphics)
        return;
    const RectF r = IconDestRect(m_rect, zoom, offset);
    // One stroke: up the left side, down the diagonal, up the right side. The diagonal's ends are
    // pulled in by half a pixel; at height 12 it runs from 0.5 to 11.5.
    const PointF n[4] = {PointF(r.X, r.Y + r.Height), PointF(r.X, r.Y + 0.5f),
                         PointF(r.X + r.Width, r.Y + r.Height - 0.5f), PointF(r.X + r.Width, r.Y)};
    StrokeLines(graphics, m_colour, ThinIconPen(r), n, 4);
}

void CGOAddConnectorIcon::Draw(Graphics* graphics, float zoom, PointF offset)
{
    if (!graphics)
        return;
    const RectF r = IconDestRect(m_rect, zoom, offset);
    Pen pen{Color(m_colour), MediumIconPen(r)};
    graphics->DrawLine(&pen, r.X, r.Y + r.Height / 2, r.X + r.Width, r.Y + r.Height / 2);
    graphics->DrawLine(&pen, r.X + r.Width / 2, r.Y, r.X + r.Width / 2, r.Y + r.Height);
}

void CGORemoveConnectorIcon::Draw(Graphics* graphics, float zoom, PointF offset)
{
    if (!graphics)
        return;
    const RectF r = IconDestRect(m_rect, zoom, offset);
    Pen pen{Color(m_colour), ThinIconPen(r)};
    graphics->DrawLine(&pen, r.X, r.Y, r.X + r.Width, r.Y + r.Height);
    graphics->DrawLine(&pen, r.X, r.Y + r.Height, r.X + r.Width, r.Y);
}

// ---- buttons ----

CGOIOModifierConnectorBtn::CGOIOModifierConnectorBtn(int connectorTypeId, const RectF& rect,
                                                     bool visible)
    : CGOButton(rect, visible), m_icon(connectorTypeId, RectF(), true)
{
    // The icon was built with an empty rectangle; this call gives it its real one.
    CGOIOModifierConnectorBtn::SetRect(rect);
}

void CGOIOModifierConnectorBtn::SetRect(const RectF& rect)
{
    CGOButton::SetRect(rect);
    const float m = m_margin;
    m_icon.SetRect(RectF(rect.X + m, rect.Y + m, rect.Width - 2 * m, rect.Height - 2 * m));
}

void CGOIOModifierConnectorBtn::DrawContent(Graphics* graphics, float zoom, PointF offset)
{
    // Disabled is tested first, so a button that is both disabled and selected looks disabled.
    if (m_bDisabled)
        m_icon.SetFade(0.3f, 0.33f);
    else if (!m_bSelected && !m_bPressed)
        m_icon.SetFade(m_bHover ? 0.75f : 0.7f, m_bHover ? 0.0f : 0.33f);
    else
        m_icon.SetFade(m_bHover ? 1.0f : 0.9f, 0.0f);
    m_icon.Draw(graphics, zoom, offset);
}

// The icon must not be null, since SetRect dereferences it at once. Pass filled as true just with
// a CGOMoveConnectorIcon, because DrawContent casts to that type unchecked.
CGOIOModifierCommandBtn::CGOIOModifierCommandBtn(const RectF& rect, bool visible,
                                                 std::unique_ptr<CGraphicsObj> icon, float aspect,
                                                 float share, bool filled)
    : CGOButton(rect, visible), m_icon(std::move(icon)), m_aspect(aspect), m_share(share),
      m_filled(filled)
{
    // Must run in the body, after the members are set: the layout reads m_icon, m_aspect and
    // m_share.
    CGOIOModifierCommandBtn::SetRect(rect);
}

void CGOIOModifierCommandBtn::SetRect(const RectF& rect)
{
    CGOButton::SetRect(rect);
    // The widest icon of this aspect that fits. A 40 x 20 button with aspect 0.75 gives min(40,
    // 15) = 15, so the icon is 15 x 20.
    float c = std::min(rect.Width, m_aspect * rect.Height);
    // With share 0.6 and margin 2 that 15 becomes 0.6 x 15 - 4 = 5, and the height 6.67 rounds to
    // 7. The flag is read at layout, so after it changes the icon keeps its size until SetRect
    // runs again.
    if (m_bDrawBackground)
        c = m_share * c - 2 * m_margin;
    const float w = c;
    const float h = c / m_aspect;
    m_icon->SetRect(RectF(std::round(rect.X + (rect.Width - w) / 2),
                          std::round(rect.Y + (rect.Height - h) / 2), std::round(w),
                          std::round(h)));
}

void CGOIOModifierCommandBtn::DrawContent(Graphics* graphics, float zoom, PointF offset)
{
    // Set on each draw, which replaces the black that the derived constructors pass in.
    m_icon->SetColour(
        WithDisabledAlpha(m_bPressed || m_bSelected ? kOnGrey : kIdleGrey, m_bDisabled != 0));
    if (m_filled)
        static_cast<CGOMoveConnectorIcon&>(*m_icon).m_fillColour =
            WithDisabledAlpha(kMoveFill, m_bDisabled != 0);
    m_icon->Draw(graphics, zoom, offset);
}

CGOIOModifierAddBtn::CGOIOModifierAddBtn(const RectF& rect, bool visible)
    : CGOIOModifierCommandBtn(rect, visible,
                              std::make_unique<CGOAddConnectorIcon>(RectF(), 0xFF000000), 1.0f,
                              0.6f, false)
{
}

CGOIOModifierRemoveBtn::CGOIOModifierRemoveBtn(const RectF& rect, bool visible)
    : CGOIOModifierCommandBtn(rect, visible,
                              std::make_unique<CGORemoveConnectorIcon>(RectF(), 0xFF000000), 1.0f,
                              0.5f, false)
{
}

// Aspect 0.75 makes the letter narrower than it is tall.
CGOIOModifierRenameBtn::CGOIOModifierRenameBtn(const RectF& rect, bool visible)
    : CGOIOModifierCommandBtn(rect, visible,
                              std::make_unique<CGORenameConnectorIcon>(RectF(), 0xFF000000), 0.75f,
                              0.6f, false)
{
}

// Direction 0 points up, and the last argument turns on the fill that DrawContent sets.
CGOIOModifierMoveUpBtn::CGOIOModifierMoveUpBtn(const RectF& rect, bool visible)
    : CGOIOModifierCommandBtn(rect, visible,
                              std::make_unique<CGOMoveConnectorIcon>(0, RectF(), 0xFF000000), 0.9f,
                              0.6f, true)
{
}

CGOIOModifierMoveDownBtn::CGOIOModifierMoveDownBtn(const RectF& rect, bool visible)
    : CGOIOModifierCommandBtn(rect, visible,
                              std::make_unique<CGOMoveConnectorIcon>(1, RectF(), 0xFF000000), 0.9f,
                              0.6f, true)
{
}
