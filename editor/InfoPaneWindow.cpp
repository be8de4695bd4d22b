/*
 * A child window that paints what a CInfoPane holds. The pane keeps the control states and the
 * zoom, meter and slider values; this class sets control sizes, places the header caps, keeps the
 * two status texts and draws everything. LayOut must run before painting, because Paint reads the
 * placed rectangles. Changes of status or meter lead to a full repaint through RepaintNow, and
 * statuses posted to PostStatus go on to the frame callback.
 */
#include "editor/InfoPaneWindow.h"

#include "gui/DrawingFunctions.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/x11/X11Window.h"

#include <algorithm>
#include <cmath>

using namespace Gdiplus;

namespace
{
constexpr ARGB kGround = 0xFFF0F0F0;
constexpr ARGB kHeaderGround = 0xFFE2E2E2;
constexpr ARGB kRuleColour = 0xFFC8C8C8;
constexpr ARGB kTextColour = 0xFF404040;
constexpr ARGB kOffTextColour = 0xFF909090;
constexpr float kTextSize = 11;
} // namespace

InfoPaneWindow::InfoPaneWindow() : m_pane(std::make_unique<CInfoPane>(this))
{
    // Sizes have to be set before the first LayOut, which places the caps from their width and
    // height.
    CInfoPane& p = *m_pane;
    const auto size = [](PaneControl& c, float w, float h)
    {
        c.width = w;
        c.height = h;
    };
    size(p.m_fixed[0], kReadoutWidth, kReadoutHeight);
    size(p.m_fixed[1], kMeterWidth, 0);
    size(p.m_fixed[2], kSliderWidth, kSliderHeight);
    for (PaneControl& c : p.m_followers)
        size(c, kCapSize, kCapSize);
    // The meter starts with no value, as after a detach.
    p.SetMeterValue(-1);
}

InfoPaneWindow::~InfoPaneWindow()
{
    // Cleared before Destroy, which detaches the pane's model; a status posted during that would
    // otherwise reach the callback.
    m_frame = nullptr; // the frame may be gone already
    Destroy();
}

// Starts with Destroy, which also detaches the model, so Attach has to come after Create. On
// failure the former window is gone as well.
bool InfoPaneWindow::Create(unsigned long parent, int x, int y, int w, int h)
{
    Destroy();
    if (w < 1 || h < 1 || !CreateChild(parent, x, y, w, h))
        return false;
    LayOut(w, h);
    RepaintNow();
    return true;
}

void InfoPaneWindow::Destroy()
{
    DestroyChild();
    // Runs even when there was no window, so the pane holds no model after this.
    m_pane->SetModifier(nullptr);
}

void InfoPaneWindow::Attach(CSchematicModifier* model)
{
    m_pane->SetModifier(model);
}

void InfoPaneWindow::LayOut(int w, int h)
{
    m_client = RectF(0, 0, static_cast<float>(w), static_cast<float>(h));
    CInfoPane& p = *m_pane;
    // Must come first: the caps below are placed from the header rectangle this sets.
    p.LayoutChildren(m_client);
    // The caps sit at the header strip's right end, centred on its height.
    const RectF& header = p.m_header.placed;
    // Works from right to left, starting 10 in from the edge with gaps of 4. In a header 300 wide
    // at X 0, caps 16 wide land at 274 (k = 1) and 254 (k = 0).
    float right = header.X + header.Width - 10;
    for (int k = 1; k >= 0; --k)
    {
        PaneControl& c = p.m_followers[k];
        c.placed =
            RectF(right - c.width, header.Y + (header.Height - c.height) / 2, c.width, c.height);
        right -= c.width + 4;
    }
}

void InfoPaneWindow::ShowStatus(const CString& caption, const CString& message)
{
    // Repeating the same status costs no repaint.
    if (caption == m_caption && message == m_message)
        return;
    m_caption = caption;
    m_message = message;
    RepaintNow();
}

bool InfoPaneWindow::SetMeterValue(float value)
{
    // The pane decides whether the value calls for a repaint; its false is passed on to the
    // caller.
    if (!m_pane->SetMeterValue(value))
        return false;
    RepaintNow();
    return true;
}

void InfoPaneWindow::PostStatus(const CString& caption, const CString& message)
{
    if (m_frame)
        m_frame(caption, message);
}

void InfoPaneWindow::HandleEvent(const kestrune::X11Event& e)
{
    if (e.kind == kestrune::X11Event::kExpose)
        RepaintNow();
}

// Without a window nothing is drawn; the state is kept and appears when Create repaints.
void InfoPaneWindow::RepaintNow()
{
    if (HasWindow())
        PutFrame(kGround, [this](Graphics& g) { Paint(g); });
}

void InfoPaneWindow::Paint(Graphics& g) const
{
    const CInfoPane& p = *m_pane;
    SolidBrush ground{Color(kGround)};
    // Covers the whole client area first, so the parts drawn after it need not erase anything.
    g.FillRectangle(&ground, m_client);
    if (p.m_header.visible)
        PaintHeader(g);
    if (p.m_content.visible)
        DrawStringWithFontName(&g, p.m_content.placed, m_message, "Arial", kTextSize,
                               FontStyleRegular, kTextColour, StringAlignmentNear,
                               StringAlignmentCenter, true);
    if (p.m_fixed[0].visible && !p.IsEmptyState())
    {
        CString zoom;
        // %g drops trailing zeros: 1.0 reads "Zoom 1" and 0.75 reads "Zoom 0.75".
        zoom.Format("Zoom %g", static_cast<double>(p.GetZoom()));
        DrawStringWithFontName(&g, p.m_fixed[0].placed, zoom, "Arial", kTextSize, FontStyleRegular,
                               kTextColour, StringAlignmentFar, StringAlignmentCenter, false);
    }
    if (p.m_fixed[1].visible)
        PaintMeter(g, p.m_fixed[1].placed);
    if (p.m_fixed[2].visible)
        PaintSlider(g, p.m_fixed[2].placed);
}

void InfoPaneWindow::PaintHeader(Graphics& g) const
{
    const CInfoPane& p = *m_pane;
    const RectF& r = p.m_header.placed;
    SolidBrush band{Color(kHeaderGround)};
    g.FillRectangle(&band, r);
    Pen rule{Color(kRuleColour), 1.0f};
    // The half pixel centres the one-pixel line on the header's last pixel row.
    g.DrawLine(&rule, r.X, r.Y + r.Height - 0.5f, r.X + r.Width, r.Y + r.Height - 0.5f);
    // The caption ends 10 short of the left cap: with the cap at 254 and the header at X 0 it
    // spans 10 to 244. The cap's place counts even while it is hidden. In a narrow header the
    // width stops at 0 instead of going negative.
    const float capsLeft = p.m_followers[0].placed.X;
    DrawStringWithFontName(&g, RectF(r.X + 10, r.Y, std::max(0.0f, capsLeft - r.X - 20), r.Height),
                           m_caption, "Arial", 12, FontStyleBold, kTextColour, StringAlignmentNear,
                           StringAlignmentCenter, false);
    // Same order as m_followers: index 0 is the minus cap, index 1 the plus cap.
    static const char* const kCaps[2] = {"-", "+"};
    for (int k = 0; k < 2; ++k)
    {
        const PaneControl& c = p.m_followers[k];
        if (!c.visible)
            continue;
        const ARGB ink = c.attached ? kCapAttachedColour : kCapDetachedColour;
        SolidBrush face{Color(c.attached ? 0xFFFFFFFF : 0xFFEBEBEB)};
        g.FillRectangle(&face, c.placed);
        Pen edge{Color(ink), 1.0f};
        // Inset by half a pixel so that the one-pixel border stays inside the cap.
        g.DrawRectangle(&edge, RectF(c.placed.X + 0.5f, c.placed.Y + 0.5f, c.placed.Width - 1,
                                     c.placed.Height - 1));
        DrawStringWithFontName(&g, c.placed, kCaps[k], "Arial", 13, FontStyleBold, ink,
                               StringAlignmentCenter, StringAlignmentCenter, false);
    }
}

void InfoPaneWindow::PaintMeter(Graphics& g, const RectF& r) const
{
    const CInfoPane& p = *m_pane;
    SolidBrush face{Color(0xFFFFFFFF)};
    g.FillRectangle(&face, r);
    if (p.IsMeterOn() && p.GetMeterFill() > 0)
    {
        SolidBrush bar{Color(kMeterBarColour)};
        // The fill is a fraction of the width inside the border: a meter 102 wide with fill 0.5
        // gets a bar of 50.
        g.FillRectangle(&bar,
                        RectF(r.X + 1, r.Y + 1, (r.Width - 2) * p.GetMeterFill(), r.Height - 2));
    }
    Pen edge{Color(0xFFA0A0A0), 1.0f};
    g.DrawRectangle(&edge, RectF(r.X + 0.5f, r.Y + 0.5f, r.Width - 1, r.Height - 1));
    // Drawn last, so the text stays readable over the bar.
    DrawStringWithFontName(&g, r, p.GetMeterText(), "Arial", kTextSize, FontStyleRegular,
                           p.IsMeterOn() ? 0xFF202020 : kOffTextColour, StringAlignmentCenter,
                           StringAlignmentCenter, false);
}

void InfoPaneWindow::PaintSlider(Graphics& g, const RectF& r) const
{
    const CInfoPane& p = *m_pane;
    const float middle = r.Y + r.Height / 2;
    SolidBrush groove{Color(0xFFBEBEBE)};
    g.FillRectangle(&groove, RectF(r.X, middle - 2, r.Width, 4));
    SolidBrush thumb{Color(kThumbColour)};
    // Whole pixels, so the thumb's edges stay crisp.
    const float x = r.X + std::round(p.GetSliderPosition() * (r.Width - kThumbWidth));
    // The position scales the travel, which is the width less the thumb, so at position 1 the
    // thumb ends at the groove's right end. With width 100 and a thumb of 8, position 0.5 gives an
    // offset of 46.
    g.FillRectangle(&thumb, RectF(x, r.Y, kThumbWidth, r.Height));
}
