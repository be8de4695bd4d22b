/*
 * Draws the star and tag icons as GDI+ polygons and picks their colours from the state of the
 * button around them. A button's Draw stores a fill and an outline colour in its icon and then has
 * the icon draw itself. The icon maps its rectangle through zoom and offset, places its points as
 * fractions of the result, and paints the fill before the outline so that the line stays on top.
 */
#include "editor/ToolboxItemButtons.h"

#include "editor/ButtonIcons.h"
#include "platform/gdiplus/Gdiplus.h"

using namespace Gdiplus;

namespace
{
// The point where the line through a and b crosses the line through c and d.
PointF Crossing(PointF a, PointF b, PointF c, PointF d)
{
    // The lines must not be parallel, or den is 0. The pairs StarPoints passes meet this for a
    // rectangle with a positive width and height.
    const float den = (a.X - b.X) * (c.Y - d.Y) - (a.Y - b.Y) * (c.X - d.X);
    const float t = ((a.X - c.X) * (c.Y - d.Y) - (a.Y - c.Y) * (c.X - d.X)) / den;
    return PointF(a.X + t * (b.X - a.X), a.Y + t * (b.Y - a.Y));
}

PointF Mirrored(PointF p, float cx)
{
    return PointF(cx + cx - p.X, p.Y);
}

bool HasAlpha(ARGB colour)
{
    return (colour >> 24) != 0;
}
} // namespace

void CGOFavouriteIcon::StarPoints(const RectF& r, PointF out[10])
{
    // For a rectangle at (0, 0) of 20 by 16: cx = 10, e = 8, g = 10, so the side tips lie at y = 8
    // - 2 = 6 and the bottom tips at x = 3.5 and 16.5.
    const float cx = r.X + r.Width / 2, e = r.Height / 2, g = r.Width / 2;
    const float sideY = r.Y + e - e / 4;
    const PointF top(cx, r.Y), right(r.X + r.Width, sideY), left(r.X, sideY);
    const PointF bottomRight(cx + 0.65f * g, r.Y + r.Height);
    const PointF bottomLeft(cx - 0.65f * g, r.Y + r.Height);
    // The inner corners: the top-to-bottom-right edge at the side tips' height and where it
    // crosses the bottom-left-to-right edge, that edge's point on the middle, and mirrors.
    const PointF upper = Crossing(top, bottomRight, left, right);
    const PointF lower = Crossing(top, bottomRight, bottomLeft, right);
    const PointF bottom = Crossing(bottomLeft, right, PointF(cx, r.Y), PointF(cx, r.Y + r.Height));
    const PointF points[10] = {top,         upper,
                               right,       lower,
                               bottomRight, bottom,
                               bottomLeft,  Mirrored(lower, cx),
                               left,        Mirrored(upper, cx)};
    for (int i = 0; i < 10; ++i)
        out[i] = points[i];
}

void CGOFavouriteIcon::Draw(Graphics* graphics, float zoom, PointF offset)
{
    if (!graphics)
        return;
    const RectF r = IconDestRect(m_rect, zoom, offset);
    PointF star[10];
    StarPoints(r, star);
    if (HasAlpha(m_fillColour))
    {
        SolidBrush fill{Color(m_fillColour)};
        graphics->FillPolygon(&fill, star, 10);
    }
    if (HasAlpha(m_colour))
    {
        Pen pen{Color(m_colour), MediumIconPen(r)};
        // Round joins keep the outline from growing long spikes at the star's sharp tips.
        pen.SetLineJoin(LineJoinRound);
        graphics->DrawPolygon(&pen, star, 10);
    }
}

void CGOTagIcon::Draw(Graphics* graphics, float zoom, PointF offset)
{
    if (!graphics)
        return;
    const RectF r = IconDestRect(m_rect, zoom, offset);
    const PointF tag[5] = {PointF(r.X + 0.55f * r.Width, r.Y),
                           PointF(r.X + r.Width, r.Y + 0.45f * r.Height),
                           PointF(r.X + 0.45f * r.Width, r.Y + r.Height),
                           PointF(r.X, r.Y + r.Height), PointF(r.X, r.Y + 0.55f * r.Height)};
    const RectF hole(r.X + 0.18f * r.Width, r.Y + 0.64f * r.Height, 0.18f * r.Width,
                     0.18f * r.Height);
    if (HasAlpha(m_fillColour))
    {
        GraphicsPath holePath;
        holePath.AddEllipse(hole);
        // The clip that keeps the hole open is undone by Restore; without it the outline below,
        // and whatever is drawn next on the same graphics, would lose the hole's area too.
        const GraphicsState state = graphics->Save();
        graphics->SetClip(&holePath, CombineModeExclude);
        SolidBrush fill{Color(m_fillColour)};
        graphics->FillPolygon(&fill, tag, 5);
        graphics->Restore(state);
    }
    if (HasAlpha(m_colour))
    {
        Pen pen{Color(m_colour), MediumIconPen(r)};
        pen.SetLineJoin(LineJoinRound);
        graphics->DrawPolygon(&pen, tag, 5);
        graphics->DrawEllipse(&pen, hole);
    }
}

template <class Icon, int Kind> int CGOToolboxItemIconBtn<Icon, Kind>::IconAlpha() const
{
    // Each missing state costs 50, so the result stays within 155..255 and fits the top byte that
    // Draw shifts it into.
    return 255 - (IsPressed() ? 0 : 50) - (IsHover() ? 0 : 50);
}

template <class Icon, int Kind>
void CGOToolboxItemIconBtn<Icon, Kind>::Draw(Graphics* graphics, float zoom, PointF offset)
{
    const ARGB alpha = static_cast<ARGB>(IconAlpha()) << 24;
    // Colours are set again at each draw, so a state change needs no other update of the icon. The
    // fill is opaque; only the outline takes the state's alpha.
    m_icon.m_fillColour = IsSelected() ? 0xFFFAF500 : 0xFFFFFFFF;
    m_icon.SetColour(alpha | (IsSelected() ? 0xB4A000u : 0xA0A0A0u));
    m_icon.Draw(graphics, zoom, offset);
}

// The member templates are defined in this source file and the header declares these
// instantiations extern, so a new icon and kind pair needs a line in both places.
template class CGOToolboxItemIconBtn<CGOFavouriteIcon, kGOKindToolboxItemFavouriteBtn>;
template class CGOToolboxItemIconBtn<CGOTagIcon, kGOKindToolboxItemAddTagBtn>;
