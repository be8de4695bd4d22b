// The Ruby component's box in the editor: its geometry, its drawing, what lies under a point
// and what the mouse does on it. Grid units throughout, relative to the component unless a
// position is passed; W and H are the code area's width and height, s the status panel's
// height as drawn.
#include "components/gui/CMultiLineEditor.h"
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "engine/ISchematicWnd.h"
#include "gui/DrawingFunctions.h"
#include "gui/SchematicDrawing.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/text/GridOffset.h"
#include "resources/BitmapResources.h"

#include <algorithm>
#include <cmath>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// Colours are 0xAARRGGBB. The shadow and the scroll thumb have alpha 0x80, so what lies beneath
// them shows through.
constexpr uint32_t kFrameColour = 0xFF600000;
constexpr uint32_t kFrameOffColour = 0xFF606060;
constexpr uint32_t kShadowColour = 0x80808080;
constexpr uint32_t kHandleIdleOutline = 0xFF966464;
constexpr uint32_t kQuietText = 0xFFB4B4B4;
constexpr uint32_t kResultText = 0xFF404040;
constexpr uint32_t kErrorText = 0xFF600000;
constexpr uint32_t kWatchRule = 0xFFE0E0E0;
constexpr uint32_t kThumbColour = 0x80000000;
// HitTest stores these in m_hitInfo.cursor. The snippets button shares the tab's code, and both
// row handles share one.
constexpr int kHitCode = 1, kHitScrollStrip = 2, kHitTab = 3, kHitHandle = 7, kHitSplitter = 9;

// The left and top edges count as inside, the right and bottom do not, so two rectangles that
// touch never both claim a point. A zero or negative size contains nothing.
bool Inside(const RectF& r, float x, float y)
{
    return x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height;
}

RectF Moved(const RectF& r, PointF by)
{
    return RectF(r.X + by.X, r.Y + by.Y, r.Width, r.Height);
}

// A grid rectangle at the zoom, less a pixel offset.
RectF Pixels(const RectF& r, float zoom, PointF offset)
{
    // The offset is taken off after scaling, so it is in pixels while r is in grid units.
    RectF p = ScaleRect(r, zoom, true);
    p.X -= offset.X;
    p.Y -= offset.Y;
    return p;
}

// Turns the distance still to drag into a step. Below half a unit it is dropped, and above 1.5 it
// becomes exactly one connector's worth, so 1.7 gives 2 and -5 gives -2. Values between pass
// through unchanged and are too small for either loop in DragHandleTo.
float SnapRowStep(float u)
{
    if (std::fabs(u) < 0.5f)
        return 0;
    if (std::fabs(u) > 1.5f)
        return u > 0 ? 2.0f : -2.0f;
    return u;
}
} // namespace

// ---- geometry ----

Gdiplus::RectF CInstRubyEdit::GetRect(float zoom)
{
    // The code area plus one unit of frame and one of margin at each side, and one unit above and
    // below. A 10 by 6 code area at (5, 5) gives 14 by 8 at (4, 4) before scaling. SetSize takes
    // the same outer size and undoes these sums.
    return ScaleRect(
        RectF(float(m_x) - 1.0f, float(m_y) - 1.0f, m_codeWidth + 4.0f, m_codeHeight + 2.0f), zoom,
        true);
}

// NaN gives the least sizes.
void CInstRubyEdit::SetSize(float w, float h)
{
    // Each connector needs two units of height, so the longer of the two lists sets the least
    // height. With no connectors that is 0, which is why the tab marks and the button test for H >
    // 2.
    const float rows = 2.0f * float(std::max(GetInputCount(), GetOutputCount()));
    // The comparison is written so that NaN fails it and picks the fallback. Reversing the test
    // would let NaN into the size.
    m_codeWidth = w - 4.0f >= 1.0f ? w - 4.0f : 1.0f;
    m_codeHeight = h - 2.0f >= rows ? h - 2.0f : rows;
    // Outputs sit on the right edge, past the code area and both frame columns, so they have to be
    // moved whenever the width changes. Their indexes are renumbered in the same pass.
    const int16_t x = SaturateToInt16(m_codeWidth + 2.0f);
    for (size_t i = 0; i < m_outputs.size(); ++i)
    {
        m_outputs[i]->m_index = static_cast<uint8_t>(i);
        m_outputs[i]->m_offsetX = x;
    }
}

// The list is the same for every connector, so the index is ignored.
std::vector<int> CInstRubyEdit::GetInputTypeChoices(int)
{
    return {kConnectorTypeFloat,        kConnectorTypeInt,      kConnectorTypeString,
            kConnectorTypeFloatArray,   kConnectorTypeIntArray, kConnectorTypeStringArray,
            kConnectorTypeTrigger,      kConnectorTypeBoolean,  kConnectorTypeValue,
            kConnectorTypeView,         kConnectorTypeArea,     kConnectorTypeMouse,
            kConnectorTypeColour,       kConnectorTypePen,      kConnectorTypeFont,
            kConnectorTypeStringFormat, kConnectorTypeBitmap,   kConnectorTypeMidi};
}

std::vector<int> CInstRubyEdit::GetOutputTypeChoices(int outIndex)
{
    return GetInputTypeChoices(outIndex);
}

// Limits the wanted height so that the code area keeps room for the connector rows, and at least
// two units. With H = 10, three inputs and one output, 6 units are kept, so a wanted 7 comes out
// as 4. m_statusHeight is left alone, so the panel regains its height when the box grows. Geometry
// should use this result and not the field.
float CInstRubyEdit::GetStatusHeight() const
{
    const float kept = std::max(2.0f, 2.0f * float(std::max(GetInputCount(), GetOutputCount())));
    const float s = m_statusHeight + kept > m_codeHeight ? m_codeHeight - kept : m_statusHeight;
    return s > 0 ? s : 0.0f;
}

Gdiplus::RectF CInstRubyEdit::GetSnippetsButtonRect(PointF pos, float zoom, PointF offset) const
{
    // A box this low has no button. The empty rectangle can't be hit, because Inside accepts no
    // point in a zero size.
    if (m_codeHeight <= 2.0f)
        return RectF(-1, -1, 0, 0);
    // OnSchematicMouse repeats these numbers for its click test, so a change here has to be made
    // there too.
    return Pixels(RectF(pos.X + m_codeWidth - 2.1f, pos.Y - 0.375f, 1.6f, 1.6f), zoom, offset);
}

Gdiplus::RectF CInstRubyEdit::GetStatusPanelRect(PointF pos, float zoom, PointF offset) const
{
    // Leaves out the half unit of splitter at the top. With no panel the height would come out as
    // -0.5, so callers check for s > 0 first.
    const float s = GetStatusHeight();
    return Pixels(RectF(pos.X + 1.0f, pos.Y + m_codeHeight - s + 0.5f, m_codeWidth, s - 0.5f), zoom,
                  offset);
}

Gdiplus::RectF CInstRubyEdit::GetInputHandleRect(PointF pos, float zoom, PointF offset) const
{
    // The handle lies just under the last input's row and straddles the left edge. With three
    // inputs it runs from 6.25 to 7.25. It moves down by two units for each input added, which is
    // what DragHandleTo relies on.
    return Pixels(RectF(pos.X - 0.5f, pos.Y + 2.0f * float(GetInputCount()) + 0.25f, 1.125f, 1.0f),
                  zoom, offset);
}

Gdiplus::RectF CInstRubyEdit::GetOutputHandleRect(PointF pos, float zoom, PointF offset) const
{
    return Pixels(RectF(pos.X + m_codeWidth + 1.5f, pos.Y + 2.0f * float(GetOutputCount()) + 0.25f,
                        1.125f, 1.0f),
                  zoom, offset);
}

// The first match wins. The tab and the button come before the code area because they overlap it,
// and the panel parts come last because they exist only when s is above 0. The scroll strip
// depends on m_statusTextHeight, which is measured while drawing.
HitRecord* CInstRubyEdit::HitTest(PointF p)
{
    const float W = m_codeWidth, H = m_codeHeight, s = GetStatusHeight();
    const PointF origin(0, 0);
    int code = 0;
    if (Inside(RectF(W - 2.0f, H - 2.0f, 3.0f, 2.0f), p.X, p.Y))
        code = kHitTab;
    else if (H > 2.0f && Inside(GetSnippetsButtonRect(origin, 1, origin), p.X, p.Y))
        code = kHitTab;
    else if (Inside(RectF(1.0f, 0.0f, W, H - s), p.X, p.Y))
        code = kHitCode;
    else if (s <= 0)
        return nullptr;
    else if (Inside(RectF(1.0f, H - s, W, 0.5f), p.X, p.Y))
        code = kHitSplitter;
    else if (Inside(GetInputHandleRect(origin, 1, origin), p.X, p.Y) ||
             Inside(GetOutputHandleRect(origin, 1, origin), p.X, p.Y))
        code = kHitHandle;
    else if (Inside(GetStatusPanelRect(origin, 1, origin), p.X, p.Y) && s < m_statusTextHeight &&
             p.X > W - 0.5f)
        code = kHitScrollStrip;
    else
        return nullptr;
    m_hitInfo.cursor = code;
    // The result points into this component, so the next call that hits something overwrites it.
    // The caller doesn't own it.
    return reinterpret_cast<HitRecord*>(&m_hitInfo);
}

// ---- drawing ----

void CInstRubyEdit::DrawAt(Gdiplus::Graphics* g, PointF pos, float zoom)
{
    // Written as a negated test so that a NaN zoom is refused along with zero and negative ones.
    if (!g || !(zoom > 0))
        return;
    const float W = m_codeWidth, H = m_codeHeight, s = GetStatusHeight(), z = zoom;
    const uint32_t frame = m_bInterpreterOff ? kFrameOffColour : kFrameColour;
    CMultiLineEditor& renderer = GetRenderer();
    // The text view is reloaded and parsed only when the code or the line flags differ from those
    // last given to it. An empty remembered code always reloads, which also covers the first
    // drawing.
    if (m_renderedCode != m_code || m_renderedFlags != m_lineFlags || m_renderedCode.IsEmpty())
    {
        renderer.SetState(CodeState());
        renderer.Reparse();
        m_renderedCode = m_code;
        m_renderedFlags = m_lineFlags;
    }
    // The frame is a filled box with the white code area painted over it, leaving one unit visible
    // at each side and 0.4 above and below. The order of the steps below matters, as each paints
    // over the ones before.
    const RectF body(pos.X, pos.Y - 0.4f, W + 2.0f, H + 0.8f);
    if (IsShadowOptionOn())
    {
        Gdiplus::SolidBrush shadow{Gdiplus::Color(kShadowColour)};
        g->FillRectangle(&shadow, ScaleRect(Moved(body, PointF(0.4f, 0.4f)), z, true));
        DrawConnectorsAt(g, pos, z, 1);
    }
    Gdiplus::SolidBrush frameBrush{Gdiplus::Color(frame)};
    g->FillRectangle(&frameBrush, ScaleRect(body, z, true));
    Gdiplus::SolidBrush white{Gdiplus::Color(0xFFFFFFFF)};
    g->FillRectangle(&white, ScaleRect(RectF(pos.X + 1.0f, pos.Y, W, H), z, true));

    // The code, in device pixels: the text view draws with the transform set aside.
    const RectF code = ScaleRect(RectF(pos.X + 1.0f, pos.Y, W, H - s), z, true);
    Gdiplus::Matrix transform;
    g->GetTransform(&transform);
    // Only the transform's translation is added, since the zoom is already in the code rectangle.
    const float cx = code.X + transform.OffsetX(), cy = code.Y + transform.OffsetY();
    // Adding 0.5 before the cast rounds positive values to the nearest pixel. The area is then
    // drawn in by one pixel on each side, so a left edge at 20.6 becomes 22.
    const PixelRect pixels{int32_t(cx + 0.5f) + 1, int32_t(cy + 0.5f) + 1,
                           int32_t(cx + code.Width + 0.5f) - 1,
                           int32_t(cy + code.Height + 0.5f) - 1};
    renderer.DrawInto(g, &pixels, z);

    if (GetSynth() && m_bShowSwitchTab && H > 2.0f)
        DrawTextScrollMarks(g, code, z, renderer.HasMoreBelow(), renderer.GetTopLine() > 0);

    // Cleared first so that a hidden or empty panel leaves no old height behind. The scroll strip,
    // the thumb and the double click all go by this value.
    m_statusTextHeight = 0;
    if (s > 0)
        DrawStatusPanel(g, pos, z, frame);

    if (DrawsTexturedBorder())
        DrawTexturedBorder(g, kBitmapErrorBorder, ScaleRect(body, z, true), z);

    if (m_bShowSwitchTab)
    {
        SavedClipScope clip(g);
        g->IntersectClip(RectF((pos.X + 1.0f) * z, (pos.Y + H - 2.0f) * z, W * z + 1.0f, 3.0f * z));
        // The tab's outline runs up the right side, along the top to the arc, round the top left
        // corner with a radius of 1.5 units, and down the left side. GDI+ adds the line joining
        // the right side to the arc by itself.
        const float X1 = (pos.X + 1.0f + W) * z + 0.125f * z;
        const float X0 = (pos.X + W) * z - 2.125f * z;
        const float top = (pos.Y + H - 2.0f) * z, bottom = (pos.Y + H) * z;
        Gdiplus::GraphicsPath path;
        path.AddLine(X1, bottom + 0.125f * z, X1, top);
        path.AddArc(X0, top, 3.0f * z, 3.0f * z, -90.0f, -90.0f);
        path.AddLine(X0, bottom, X0, bottom + 0.125f * z);
        path.CloseFigure();
        g->FillPath(&frameBrush, &path);
        Gdiplus::Pen pen(Gdiplus::Color(frame), 0.2f * z);
        g->DrawPath(&pen, &path);
        Gdiplus::Font bold("Arial", 1.1f * z, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
        Gdiplus::StringFormat format;
        format.SetAlignment(Gdiplus::StringAlignmentCenter);
        // The label gives the present state, and a click on the tab switches to the other.
        const char* label = m_bInterpreterOff ? "OFF" : "ON";
        g->DrawString(
            label, -1, &bold,
            RectF((pos.X - 0.25f) * z + W * z - 2.125f * z, top + 0.375f * z, 4.125f * z, 2.0f * z),
            &format, &white);
    }

    if (H > 2.0f)
    {
        const RectF b = GetSnippetsButtonRect(pos, z, PointF(0, 0));
        FillRoundedRect(g, &frameBrush, b, 0.8f * b.Width);
        // Squares off the upper half, so only the lower corners stay rounded.
        g->FillRectangle(&frameBrush, RectF(b.X, b.Y, b.Width, b.Width / 2));
        // This bar and the next cross in the middle to form a plus sign.
        g->FillRectangle(&white, RectF(b.X + b.Width / 2 - 0.125f * z, b.Y + b.Width / 4, 0.25f * z,
                                       b.Width / 2));
        g->FillRectangle(&white, RectF(b.X + b.Width / 4, b.Y + b.Width / 2 - 0.125f * z,
                                       b.Width / 2, 0.25f * z));
    }

    // The grips are drawn under the same condition that lets HitTest and the mouse code reach
    // them.
    if (s > 0)
    {
        DrawRowGrip(g, GetInputHandleRect(pos, z, PointF(0, 0)), z, frame,
                    m_bDragInputHandle ? frame : kHandleIdleOutline);
        DrawRowGrip(g, GetOutputHandleRect(pos, z, PointF(0, 0)), z, frame,
                    m_bDragOutputHandle ? frame : kHandleIdleOutline);
    }
    DrawConnectorsAndCaption(g, pos, z, std::trunc(W + 4.0f));
}

// Draws the splitter, then one message and the watches, and measures the text as it goes. It
// leaves the height in m_statusTextHeight, in grid units, for the mouse code. Called only with a
// panel height above 0.
void CInstRubyEdit::DrawStatusPanel(Gdiplus::Graphics* g, PointF pos, float z, uint32_t frame)
{
    const float W = m_codeWidth, H = m_codeHeight, s = GetStatusHeight();
    const CString error = GetErrorText();
    const bool hasError = error.GetLength() != 0;
    // An error comes before the OFF notice, and that comes before a result.
    const bool hasResult = !hasError && !m_bInterpreterOff && HasResult();
    CString message = error;
    if (!hasError)
        message = m_bInterpreterOff ? CString("Ruby Interpreter OFF")
                  : hasResult       ? GetResultText()
                                    : CString("No Errors Found");
    std::vector<std::pair<CString, CString>> watches;
    {
        // The list is copied under the lock, so sorting and drawing work on a private copy and
        // don't hold up whoever else needs the mutex.
        std::lock_guard lock(m_mutex);
        watches = m_watches;
    }
    std::sort(watches.begin(), watches.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    RectF P = ScaleRect(RectF(pos.X + 1.0f, pos.Y + H - s, W, s), z, true);
    Gdiplus::SolidBrush frameBrush{Gdiplus::Color(frame)};
    Gdiplus::SolidBrush white{Gdiplus::Color(0xFFFFFFFF)};
    // Four pixels wider than the panel and begun two to the left, so the strip runs into the frame
    // on both sides.
    const float barWidth = W * z + 4.0f;
    g->FillRectangle(&frameBrush, RectF(P.X - 2.0f, P.Y, barWidth, 0.5f * z));
    const float dot = 0.125f * z;
    for (int i = 0; i < 7; ++i)
        g->FillRectangle(
            &white, RectF(P.X - 2.0f + barWidth / 2 - 5.5f * dot + 0.25f * z + float(i) * 0.25f * z,
                          P.Y + 0.25f * z - dot / 2, dot, dot));
    // From here on P is the text part only, without the splitter strip.
    P.Y += 0.5f * z;
    P.Height -= 0.5f * z;

    const Gdiplus::SmoothingMode smoothing = g->GetSmoothingMode();
    g->SetSmoothingMode(Gdiplus::SmoothingModeNone);
    // When there is only an idle message, it is drawn centred in grey. With watches but no error
    // or result, that message is left out altogether.
    const bool topLeft = hasError || hasResult || !watches.empty();
    Gdiplus::Font regular("Arial", 1.3f * z, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::Font bold("Arial", 1.3f * z, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    SavedClipScope clip(g);
    // Keeps scrolled text from painting over the splitter and the frame.
    g->IntersectClip(P);
    RectF T(P.X + 0.25f * z, P.Y + 0.75f * z, P.Width - 3.75f * z, P.Height - z);
    T.Y -= m_statusScroll * z;
    T.Height += m_statusScroll * z;
    // Taken after the scroll is applied, so heights measured from it don't change as the text is
    // scrolled.
    const float top0 = T.Y;
    T.Y += 0.5f * z;
    T.X += 0.375f * z;
    T.Width -= 0.375f * z;
    // The layout box is made far taller than the panel so that long text is laid out past the
    // bottom edge. The clip does the cutting.
    T.Height = 200.0f * z;
    Gdiplus::StringFormat nearNear;
    float messageHeight = 0;
    if (hasError || hasResult)
    {
        Gdiplus::SolidBrush brush{Gdiplus::Color(hasError ? kErrorText : kResultText)};
        g->DrawString(message.GetString(), -1, &regular, T, &nearNear, &brush);
        messageHeight = MeasureStringInWidth(g, message, &regular, T.Width).Height;
        // Text height without scrolling, plus two units of room. A message 6 units high gives 0.5
        // + 6 + 2 = 8.5. If watches follow, the total below replaces it.
        m_statusTextHeight = (T.Y + messageHeight - top0) / z + 2.0f;
    }
    else if (!topLeft)
    {
        Gdiplus::SolidBrush brush{Gdiplus::Color(kQuietText)};
        Gdiplus::StringFormat centred;
        centred.SetAlignment(Gdiplus::StringAlignmentCenter);
        centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        g->DrawString(message.GetString(), -1, &regular, P, &centred, &brush);
    }
    if (!watches.empty())
    {
        if (hasError || hasResult)
        {
            // Leaves a gap under the message for the dividing line, then another before the first
            // watch.
            T.Y += messageHeight + z;
            Gdiplus::Pen rule(Gdiplus::Color(kWatchRule), 0.125f * z);
            g->DrawLine(&rule, T.X - 0.5f * z, T.Y - 0.25f * z, T.X + T.Width + 3.5f * z,
                        T.Y - 0.25f * z);
            T.Y += z;
        }
        Gdiplus::SolidBrush brush{Gdiplus::Color(kResultText)};
        for (const auto& [name, value] : watches)
        {
            g->DrawString(name.GetString(), -1, &bold, PointF(T.X, T.Y), nullptr, &brush);
            const RectF nameBox = MeasureStringInWidth(g, name, &bold, 1024.0f);
            const CString equals("= ");
            float step = 0;
            // A name wider than ten units gets its value on the next line, and shorter ones keep
            // name and value on one line. At zoom 10 the limit is 100 pixels.
            if (nameBox.Width > 10.0f * z)
            {
                T.Y += nameBox.Height;
                const CString line = equals + value;
                g->DrawString(line.GetString(), -1, &regular, PointF(T.X, T.Y), nullptr, &brush);
                step = 0.5f * z + MeasureStringInWidth(g, line, &regular, 1024.0f).Height;
            }
            else
            {
                const RectF equalsBox = MeasureStringInWidth(g, equals, &regular, 1024.0f);
                g->DrawString(equals.GetString(), -1, &regular, PointF(T.X + nameBox.Width, T.Y),
                              nullptr, &brush);
                g->DrawString(value.GetString(), -1, &regular,
                              PointF(T.X + nameBox.Width + equalsBox.Width, T.Y), nullptr, &brush);
                const RectF valueBox = MeasureStringInWidth(g, value, &regular, 1024.0f);
                // The taller of name and value sets the step, so a value of several lines doesn't
                // run into the next watch.
                step = 0.5f * z + std::max(nameBox.Height, valueBox.Height);
            }
            T.Y += step;
        }
        m_statusTextHeight = (T.Y - top0) / z + 2.0f;
    }
    g->SetSmoothingMode(smoothing);
    if (m_statusTextHeight > s)
    {
        // F is the track and G the thumb, sized by the share of the text that shows. At zoom 1
        // with s = 6.5 and 13 units of text, F is 4 and G is 2, and the thumb's top moves from 0
        // to 2 as the scroll goes from 0 to 6.5. StartDrag does the same sums in grid units, and
        // the two must agree or clicks miss the thumb.
        const float F = P.Height - 2.0f * z;
        const float G = F * s / m_statusTextHeight;
        Gdiplus::SolidBrush thumb{Gdiplus::Color(kThumbColour)};
        FillRoundedRect(g, &thumb,
                        RectF(P.X + P.Width - 1.25f * z,
                              P.Y + (F - G) * m_statusScroll / (m_statusTextHeight - s), z, G),
                        std::min(z, G / 2));
    }
    // Goes back to the top once the text has become shorter than the scroll offset. The text is
    // already drawn by now, so this shows at the next drawing.
    if (m_statusScroll > m_statusTextHeight)
        m_statusScroll = 0;
}

// ---- the mouse ----

bool CInstRubyEdit::StartDrag(CMouseEventInfo& event)
{
    CSynth* engine = GetSynth();
    const float W = m_codeWidth, H = m_codeHeight, S = GetStatusHeight();
    const float px = event.m_x - float(m_x), py = event.m_y - float(m_y);
    // Two screen pixels in grid units, so the thin splitter is as easy to grab at a low zoom. At
    // zoom 10 it adds 0.2 on each side.
    const float grow = 2.0f / event.m_zoom;
    const PointF origin(0, 0);
    // The capture makes later moves arrive as kMouseCapturedMove, where the flag tells which drag
    // is running. The release clears all four flags.
    const auto begin = [&](bool& flag)
    {
        engine->CaptureMouseToEditor();
        flag = true;
    };
    if (Inside(RectF(1.0f - grow, H - S - grow, W + 2 * grow, 0.5f + 2 * grow), px, py))
    {
        begin(m_bDragSplitter);
        m_dragStartValue = 0;
        engine->RedrawItem(this, false, nullptr, false, false);
        return true;
    }
    for (const bool inputs : {true, false})
    {
        const RectF handle =
            inputs ? GetInputHandleRect(origin, 1, origin) : GetOutputHandleRect(origin, 1, origin);
        if (!Inside(handle, px, py))
            continue;
        begin(inputs ? m_bDragInputHandle : m_bDragOutputHandle);
        m_dragStartValue = 0;
        // Remembers where in the handle it was gripped, so the first move gives a step of 0 and
        // nothing jumps. Gripped at 6.5 with three inputs, this is 0.5. Moving to 8.3 gives 7.8 -
        // 6 = 1.8, which snaps to 2 and adds one input.
        m_dragStartY = py - 2.0f * float(inputs ? GetInputCount() : GetOutputCount());
        engine->RedrawItemConnectors(this, false, false);
        return true;
    }
    const RectF panel = GetStatusPanelRect(origin, 1, origin);
    const float T = m_statusTextHeight;
    // T > S also keeps the division by T - S below from being a division by zero.
    if (!(T > S) || !Inside(panel, px, py) || px < panel.X + panel.Width - 1.5f)
        return false;
    const float thumbHeight = S / T * (panel.Height - 2.0f);
    const float thumbTop = m_statusScroll / (T - S) * (panel.Height - 2.0f - thumbHeight) + panel.Y;
    if (py >= thumbTop && py < thumbTop + thumbHeight)
    {
        begin(m_bDragScrollThumb);
        m_dragStartY = py;
        m_dragStartValue = m_statusScroll;
    }
    else if (py < thumbTop)
        m_statusScroll = std::max(0.0f, m_statusScroll - S);
    else
        m_statusScroll = std::min(T - S, m_statusScroll + S);
    engine->RedrawItem(this, false, nullptr, false, false);
    return true;
}

void CInstRubyEdit::OnSchematicMouse(CMouseEventInfo& event)
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    const float W = m_codeWidth, H = m_codeHeight;
    // Events carry editor positions, while the rectangles here are relative to the component.
    const float px = event.m_x - float(m_x), py = event.m_y - float(m_y);
    switch (event.m_kind)
    {
    case kMouseLeftDown:
    {
        // Tested before the code area, which the tab overlaps. Otherwise a click on it would open
        // the editor.
        if (Inside(RectF(W - 2.0f, H - 2.0f, 3.0f, 2.0f), px, py))
        {
            SetTimedOut(!m_bInterpreterOff, false);
            return;
        }
        if (H > 2.0f && Inside(RectF(W - 2.1f, -0.375f, 1.6f, 1.6f), px, py))
        {
            // The snippets are loaded at each click, before the menu is shown.
            LoadSnippets();
            ShowSnippetsMenu();
            return;
        }
        const float S = GetStatusHeight();
        if (Inside(RectF(1.0f, 0.0f, W, H - S), px, py))
        {
            // The editor is given the position as it came with the event, not the relative one.
            const PointF click(event.m_x, event.m_y);
            OpenEditor(&click);
            return;
        }
        if (!(S > 0))
            return;
        StartDrag(event);
        return;
    }
    case kMouseCapturedMove:
    {
        const float S = GetStatusHeight(), T = m_statusTextHeight;
        if (m_bDragSplitter)
        {
            // The same reserve as in GetStatusHeight, so the stored height doesn't run past what
            // can be shown.
            const float kept =
                std::max(2.0f, 2.0f * float(std::max(GetInputCount(), GetOutputCount())));
            // The height is the pointer's distance from the bottom. With H = 12 and 4 units kept,
            // a pointer at 9 gives 3 and one at 2 gives 8. The least is 0.5, which leaves just the
            // splitter strip to pull the panel open again.
            const float h = std::max(0.5f, std::min(H - py, H - kept));
            if (h != m_statusHeight)
            {
                m_statusHeight = h;
                engine->RedrawItem(this, false, nullptr, false, false);
            }
            if (GetStatusHeight() >= T)
                m_statusScroll = 0;
        }
        else if (m_bDragInputHandle || m_bDragOutputHandle)
            DragHandleTo(m_bDragInputHandle, py);
        else if (m_bDragScrollThumb && S > 0)
        {
            // Pointer travel is scaled by T / S, so with 13 units of text in a 6.5 panel one unit
            // of travel scrolls two. It is worked out from the start of the drag, so rounding
            // doesn't add up over many moves. The inner max keeps the upper bound from falling
            // below the lower, which std::clamp doesn't allow.
            const float v = std::clamp((py - m_dragStartY) * T / S + m_dragStartValue, 0.0f,
                                       std::max(0.0f, T - S));
            if (v != m_statusScroll)
            {
                m_statusScroll = v;
                engine->RedrawItem(this, false, nullptr, false, false);
            }
        }
        return;
    }
    case kMouseCaptureRelease:
    {
        // A release with no drag of this component under way must not let go of the capture.
        if (!m_bDragSplitter && !IsDraggingHandle() && !m_bDragScrollThumb)
            return;
        engine->ReleaseMouseCapture();
        if (m_bDragSplitter)
        {
            // After a drag to a useful height, the double click has the collapsed height to swap
            // to. If the panel was dragged shut, the other height is kept so that it can be
            // reopened. The exact comparison works because the drag's lower limit is this very
            // value.
            if (m_statusHeight != 0.5f)
                m_statusHeightAlt = 0.5f;
            if (GetStatusHeight() >= m_statusTextHeight)
                m_statusScroll = 0;
        }
        m_bDragSplitter = m_bDragInputHandle = m_bDragOutputHandle = m_bDragScrollThumb = false;
        m_dragStartValue = 0;
        engine->RedrawItem(nullptr, false, nullptr, false, false);
        return;
    }
    case kMouseLeftDoubleClick:
    {
        const float S = GetStatusHeight(), T = m_statusTextHeight;
        if (!Inside(RectF(1.0f, H - S, W, 0.5f), px, py))
            return;
        // Grows the panel to fit its text, or swaps the two heights if it already fits. With T = 8
        // and heights 3 and 0.5, double clicks give 8, then 0.5, then 8 again.
        if (m_statusHeight < T)
            m_statusHeight = T;
        else
            std::swap(m_statusHeight, m_statusHeightAlt);
        if (T <= GetStatusHeight())
            m_statusScroll = 0;
        engine->RedrawItem(this, false, nullptr, false, false);
        return;
    }
    default:
        return;
    }
}

// One move of a handle drag: a connector per two units, at most one per move, each edit pushed
// by the editor window (which mirrors it in the script's arrays through the connector
// notices).
void CInstRubyEdit::DragHandleTo(bool inputs, float pointerY)
{
    CSynth* engine = GetSynth();
    ISchematicWnd* window = engine ? engine->GetEditorWindow() : nullptr;
    if (!window)
        return;
    // Counted afresh at each use, because the commands below change the lists.
    const auto count = [&] { return inputs ? GetInputCount() : GetOutputCount(); };
    // Keeps the handle's target within the box, however far the pointer goes.
    const float d = std::clamp(pointerY - m_dragStartY, 0.0f, std::max(0.0f, m_codeHeight - 1.0f));
    float u = SnapRowStep(d - 2.0f * float(count()));
    // The command's connector: the last input, or the last output counted after the inputs
    // (-1 and -2 add the first one).
    const auto last = [&]
    {
        if (inputs)
            return GetInputCount() - 1;
        return GetOutputCount() == 0 ? -2 : GetInputCount() + GetOutputCount() - 1;
    };
    bool linkedGone = false;
    // The snapped step is at most 2, so this runs once at most. Taking 2 off u ends the loop even
    // if the command adds nothing.
    while (u >= 2.0f && count() < 255)
    {
        window->RunConnectorCommand("*Add", this, last());
        u -= 2.0f;
    }
    while (u <= -2.0f && count() > 0)
    {
        const CInstConnector* c = inputs ? static_cast<const CInstConnector*>(m_inputs.back())
                                         : static_cast<const CInstConnector*>(m_outputs.back());
        // Read before the delete, as the connector can't be relied on afterwards.
        linkedGone = c->GetLinkCount() > 0;
        window->RunConnectorCommand("*Delete", this, last());
        u += 2.0f;
    }
    m_dragStartValue = u;
    // Removing a linked connector calls for the wider redraw with no item named. Otherwise this
    // component and its connectors are enough.
    if (linkedGone)
        engine->RedrawItem(nullptr, false, nullptr, false, false);
    else
    {
        engine->RedrawItem(this, false, nullptr, false, false);
        engine->RedrawItemConnectors(this, false, false);
    }
}
