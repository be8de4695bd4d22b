/*
 * Draws the toolbox panes' rounded buttons and the scroll bar's thumb, and measures text so that a
 * button can be sized before it exists. The shared base paints background and outline from the
 * button's state, and the derived classes add their content, either centred text or the symbol
 * that m_value selects. Buttons take their rectangle from DestRect for the given zoom and offset,
 * while the scroll bar ignores zoom and adds the offset itself.
 */
#include "editor/ToolboxPaneButtons.h"

#include "engine/CInOutSymbol.h"
#include "gui/DrawingFunctions.h"
#include "gui/TextStyles.h"

#include <algorithm>
#include <memory>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
constexpr unsigned kButtonTextStyle = 13;
constexpr float kButtonTextPixels = 9.0f;
constexpr float kTextPadding = 10.0f;
} // namespace

void CGOToolboxPaneBtn::DrawBackground(Gdiplus::Graphics* g, float zoom, PointF offset)
{
    const RectF r = DestRect(zoom, offset);
    // The added 30 keeps the outline faintly visible when its own alpha is 0. The sum becomes the
    // colour's top byte, so it has to stay within 255.
    const int fill = BackgroundFillAlpha(), outline = BackgroundOutlineAlpha() + 30;
    if (IsSelected())
    {
        Gdiplus::SolidBrush on(Gdiplus::Color(0xFF6E96E6u));
        FillRoundedRect(g, &on, r, 4.0f);
    }
    else if (fill > 0)
    {
        Gdiplus::SolidBrush brush(
            Gdiplus::Color(static_cast<Gdiplus::ARGB>(fill) << 24 | 0xFFFFFFu));
        FillRoundedRect(g, &brush, r, 4.0f);
    }
    Gdiplus::Pen pen(Gdiplus::Color(static_cast<Gdiplus::ARGB>(outline) << 24), 1.0f);
    DrawRoundedRect(g, &pen, r, 4.0f);
}

void CGOToolboxPaneBtn::Release()
{
    SetSelected(false);
    m_byte = 0;
}

CGOToolboxTextBtn::CGOToolboxTextBtn(const CString& text, int value)
    : CGOToolboxPaneBtn(value), m_text(text)
{
}

float CGOToolboxTextBtn::NeededWidth(const CString& text)
{
    // The same style and size as in DrawContent, so that the measured width fits the drawn text;
    // change both together.
    std::unique_ptr<Gdiplus::Font> font(CreateStyledFont(kButtonTextStyle, kButtonTextPixels));
    return MeasureStringInWidth(nullptr, text, font.get(), 1000.0f).Width + kTextPadding;
}

void CGOToolboxTextBtn::DrawContent(Gdiplus::Graphics* g, float zoom, PointF offset)
{
    std::unique_ptr<Gdiplus::Font> font(CreateStyledFont(kButtonTextStyle, kButtonTextPixels));
    DrawStringInRect(g, DestRect(zoom, offset), m_text, font.get(),
                     IsSelected() ? 0xFFFFFFFFu : 0xFF404040u, Gdiplus::StringAlignmentCenter,
                     Gdiplus::StringAlignmentCenter, false);
}

CGOToolboxTypeBtn::CGOToolboxTypeBtn(int typeId) : CGOToolboxPaneBtn(typeId)
{
    m_rect = RectF(0.0f, 0.0f, kWidth, kHeight);
}

void CGOToolboxTypeBtn::DrawContent(Gdiplus::Graphics* g, float zoom, PointF offset)
{
    const CInOutSymbol* symbol = GetConnectorTypeSymbol(m_value);
    if (!symbol)
        return;
    const RectF r = DestRect(zoom, offset);
    symbol->DrawInRect(g, RectF(r.X + 1.0f, r.Y + 1.0f, r.Width - 2.0f, r.Height - 2.0f), false);
}

RectF CGOToolboxScrollBar::ThumbRect() const
{
    const RectF r = GetRect();
    // With a height of 200 and a visible fraction of 0.25 the thumb is 50 long, and a scroll
    // fraction of 0.5 puts it 75 below the top. Only the free length is scaled, so at 1 the thumb
    // ends at the strip's bottom.
    const float length = std::max(12.0f, r.Height * m_visibleFraction);
    return RectF(r.X + 2.0f, r.Y + (r.Height - length) * m_scrollFraction, r.Width - 4.0f, length);
}

void CGOToolboxScrollBar::Draw(Gdiplus::Graphics* g, float, PointF offset)
{
    if (m_visibleFraction >= 1.0f)
        return;
    RectF t = ThumbRect();
    t.X += offset.X;
    t.Y += offset.Y;
    Gdiplus::SolidBrush thumb(Gdiplus::Color(0x50000000u));
    FillRoundedRect(g, &thumb, t, t.Width);
}
