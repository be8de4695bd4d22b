/*
 * Keeps a button's state flags and turns them into a translucent highlight painted beneath the
 * content. The setters share one helper that stores a flag and reports a real change; drawing
 * later reads the flags to pick the alphas. Nothing here repaints by itself, so the caller has to
 * act on the returned value.
 */
#include "gui/CGOButton.h"

#include "gui/DrawingFunctions.h"

#include <algorithm>

using namespace Gdiplus;

namespace
{
bool Store(uint8_t& field, bool on)
{
    const uint8_t value = on ? 1 : 0;
    const bool changed = field != value;
    field = value;
    return changed;
}
} // namespace

CGOButton::CGOButton(const RectF& rect, bool visible) : CGraphicsObj(rect)
{
    m_bVisible = visible;
}

void CGOButton::Draw(Graphics* graphics, float zoom, PointF offset)
{
    if (m_bDrawBackground)
        DrawBackground(graphics, zoom, offset);
    DrawContent(graphics, zoom, offset);
}

bool CGOButton::SetHover(bool on)
{
    return Store(m_bHover, on);
}

bool CGOButton::SetSelected(bool on)
{
    return Store(m_bSelected, on);
}

bool CGOButton::SetPressed(bool on)
{
    return Store(m_bPressed, on);
}

bool CGOButton::SetDisabled(bool on)
{
    return Store(m_bDisabled, on);
}

bool CGOButton::SetDrawBackground(bool on)
{
    if (!Store(m_bDrawBackground, on))
        return false;
    // The flag is already stored, so a SetRect override that asks about the background sees the
    // new value.
    SetRect(GetRect());
    return true;
}

int CGOButton::BackgroundFillAlpha() const
{
    // With all three states on, the sum is 160, which fits the BYTE it is cast to.
    return (m_bSelected ? 100 : 0) + (m_bPressed ? 20 : 0) + (m_bHover ? 40 : 0);
}

int CGOButton::BackgroundOutlineAlpha() const
{
    return (m_bSelected ? 40 : 0) + (m_bPressed ? 10 : 0) + (m_bHover ? 20 : 0);
}

void CGOButton::DrawBackground(Graphics* graphics, float zoom, PointF offset)
{
    if (!graphics || !(m_bHover || m_bSelected || m_bPressed))
        return;
    const RectF r = DestRect(zoom, offset);
    SolidBrush fill(Color(static_cast<BYTE>(BackgroundFillAlpha()), 255, 255, 255));
    graphics->FillRectangle(&fill, r);
    // A scaled height of 40 gives a pen of 2; heights up to 20 give 1.
    Pen outline(Color(static_cast<BYTE>(BackgroundOutlineAlpha()), 0, 0, 0),
                std::max(1.0f, r.Height / 20.0f));
    graphics->DrawRectangle(&outline, r);
}

void CGOButton::DrawContent(Graphics*, float, PointF) {}

RectF CGOButton::DestRect(float zoom, PointF offset) const
{
    // The offset is added before scaling, so it is in unscaled units.
    return ScaleRect(RectF(m_rect.X + offset.X, m_rect.Y + offset.Y, m_rect.Width, m_rect.Height),
                     zoom, true);
}
