// The base behaviour of the graphics objects: state, visibility-gated drawing, the shadow
// pass and hit testing.
#include "gui/CGraphicsObj.h"

namespace
{
template <typename T> bool Store(T& field, T value)
{
    // The comparison must come before the assignment, which would otherwise make the two values
    // equal.
    bool changed = !(field == value);
    field = value;
    return changed;
}
} // namespace

bool CGraphicsObj::SetVisible(bool visible)
{
    return Store(m_bVisible, visible);
}

Gdiplus::SizeF CGraphicsObj::GetSize(ITextMeasurer*) const
{
    return Gdiplus::SizeF(m_rect.Width, m_rect.Height);
}

bool CGraphicsObj::SetColour(Gdiplus::ARGB colour)
{
    return Store(m_colour, colour);
}

bool CGraphicsObj::SetColour2(Gdiplus::ARGB colour)
{
    return Store(m_colour2, colour);
}

bool CGraphicsObj::SetShadowOffset(float offset)
{
    return Store(m_shadowOffset, offset);
}

void CGraphicsObj::Draw(Gdiplus::Graphics*, float, Gdiplus::PointF) {}

void CGraphicsObj::DrawIfVisible(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset)
{
    if (IsVisible())
        Draw(graphics, zoom, offset);
}

void CGraphicsObj::DrawShadow(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset)
{
    if (!IsVisible())
        return;
    Gdiplus::ARGB kept = m_colour;
    // The alpha is halved by integer shift, so opaque black FF000000 becomes 7F808080. The field
    // is written directly, so no SetColour override runs. The shape's own Draw then picks up the
    // grey from m_colour.
    m_colour = (((kept >> 24) >> 1) << 24) | 0x808080u;
    Draw(graphics, zoom, Gdiplus::PointF(offset.X + m_shadowOffset, offset.Y + m_shadowOffset));
    m_colour = kept;
}

CGraphicsObj* CGraphicsObj::HitTest(Gdiplus::PointF p)
{
    // With half-open edges, two objects that touch never both claim a point: for X 0 and width 4,
    // x = 4 belongs to the neighbour. A rectangle with zero or negative width or height is never
    // hit.
    if (IsVisible() && m_rect.X <= p.X && p.X < m_rect.X + m_rect.Width && m_rect.Y <= p.Y &&
        p.Y < m_rect.Y + m_rect.Height)
        return this;
    return nullptr;
}
