// Caption bubbles, textured borders, index tags, the preview switches and ".." shortening
// (see SchematicDrawing.h).
#include "gui/SchematicDrawing.h"

#include "gui/CGOShapes.h"
#include "gui/DrawingFunctions.h"
#include "platform/gdiplus/Gdiplus.h"
#include "resources/BitmapResources.h"

#include <atomic>
#include <cmath>

using namespace Gdiplus;

namespace
{
// Plain process-wide flags: the toolbox turns them off and on around a preview on the UI
// thread; relaxed atomics keep a paint on another thread well defined.
std::atomic<bool> g_shadowOption{true};
std::atomic<bool> g_moduleCaption{true};

// Both fill colours carry alpha 0xC8 (200 of 255), so what lies under a bubble shows through; the
// other colours here are opaque.
constexpr ARGB kBubbleTop = 0xC8D2D2D2;
constexpr ARGB kBubbleBottom = 0xC8F0F0F0;
constexpr ARGB kBubbleOutline = 0xFFC0C0C0;
constexpr ARGB kBubbleText = 0xFF404040;
constexpr ARGB kIndexTagFill = 0xFF808080;
constexpr ARGB kIndexTagText = 0xFFFFFFFF;
} // namespace

// The destructor writes the clip back through m_g, so g must be non-null and outlive the scope.
SavedClipScope::SavedClipScope(Graphics* g) : m_g(g)
{
    g->GetClip(&m_region);
}

SavedClipScope::~SavedClipScope()
{
    m_g->SetClip(&m_region);
}

bool IsShadowOptionOn()
{
    return g_shadowOption.load(std::memory_order_relaxed);
}
void SetShadowOption(bool on)
{
    g_shadowOption.store(on, std::memory_order_relaxed);
}
bool IsModuleCaptionOn()
{
    return g_moduleCaption.load(std::memory_order_relaxed);
}
void SetModuleCaptionOn(bool on)
{
    g_moduleCaption.store(on, std::memory_order_relaxed);
}

void DrawStandardBoxShadow(Graphics* g, PointF pos, float zoom, float width, int rows)
{
    // 4 rows give a box 11 units high. DrawStandardBox uses the same formula; change both together
    // or the shadow no longer matches its box.
    CGOStdPrimitiveBackground box(RectF(0, 0, width, static_cast<float>(2 * rows + 3)));
    box.DrawShadow(g, zoom, pos);
}

void DrawStandardBox(Graphics* g, PointF pos, float zoom, float width, int rows,
                     const CString& name)
{
    CGOStdPrimitiveBackground box(RectF(0, 0, width, static_cast<float>(2 * rows + 3)));
    CGOStdPrimitiveTitle title(RectF(0, 0, width, 0), name, 1);
    box.Draw(g, zoom, pos);
    title.Draw(g, zoom, pos);
}

void DrawTexturedBorder(Graphics* g, int bitmapId, RectF r, float zoom)
{
    // Written as !(zoom > 0) so that a NaN zoom is refused too, which zoom <= 0 would let through.
    if (!g || !(zoom > 0))
        return;
    const std::unique_ptr<Bitmap> texture = LoadBitmapResource(bitmapId);
    if (!texture)
        return;
    TextureBrush brush(texture.get(), WrapModeTile);
    // At zoom 16 a texel covers 2 pixels and the pen is 4 pixels wide, so the border shows 2
    // texels across at every zoom.
    brush.ScaleTransform(zoom / 8, zoom / 8);
    Pen pen(&brush, zoom / 4);
    DrawRoundedRect(g, &pen, r, zoom);
}

void DrawTextScrollMarks(Graphics* g, RectF area, float zoom, bool linesBelow, bool scrolledDown)
{
    if (!g || !(zoom > 0) || !(linesBelow || scrolledDown))
        return;
    constexpr ARGB kMarkColour = 0xFF808080;
    // a is the width and height of a mark and m its gap to the edges. At zoom 16 they are 10 and 8
    // pixels, so with the right edge at 200 a mark spans x from 182 to 192.
    const float a = 0.625f * zoom, m = 0.5f * zoom;
    const float R = area.X + area.Width, T = area.Y, B = area.Y + area.Height;
    SolidBrush brush{Color(kMarkColour)};
    Pen pen(Color(kMarkColour), 0.2f * zoom);
    pen.SetLineCap(LineCapRound, LineCapRound, DashCapRound);
    const auto triangle = [&](const PointF(&p)[3])
    {
        g->FillPolygon(&brush, p, 3);
        // The outline in the same colour widens the triangle by half the pen, 0.1 units, along
        // each edge.
        g->DrawPolygon(&pen, p, 3);
    };
    if (linesBelow)
    {
        const PointF down[3] = {PointF(R - a - m, B - a - m), PointF(R - m, B - a - m),
                                PointF(R - m - a / 2, B - m)};
        triangle(down);
    }
    if (scrolledDown)
    {
        const PointF up[3] = {PointF(R - a - m, T + m + a), PointF(R - m, T + m + a),
                              PointF(R - m - a / 2, T + m)};
        triangle(up);
    }
}

float IndexTagWidth(int index)
{
    // Each digit after the first adds 0.4 units: 7 gives 3.0, 42 gives 3.4 and 100 gives 3.8. Zero
    // and below are answered apart because log10 has no finite value there.
    return index <= 0 ? 3.0f : 3.0f + 0.4f * std::floor(std::log10(static_cast<float>(index)));
}

void DrawRowTag(Graphics* g, RectF r, bool roundLeft, const CString& text, RectF textRect,
                const Font* font, bool noWrap)
{
    const float d = r.Height;
    GraphicsPath path;
    if (!roundLeft)
    {
        path.AddLine(r.X, r.Y, r.X + r.Width - d, r.Y);
        // The arc starts at the top centre of its square, d / 2 to the right of where the line
        // ended; the path bridges that gap with a straight piece, and does the same at the bottom.
        path.AddArc(r.X + r.Width - d, r.Y, d, d, -90.0f, 180.0f);
        path.AddLine(r.X + r.Width - d, r.Y + d, r.X, r.Y + d);
    }
    else
    {
        // Runs clockwise from the bottom centre over the left side to the top centre, so the two
        // lines after it go on round the outline in the same direction.
        path.AddArc(r.X, r.Y, d, d, 90.0f, 180.0f);
        path.AddLine(r.X + d / 2, r.Y, r.X + r.Width, r.Y);
        path.AddLine(r.X + r.Width, r.Y + d, r.X + d / 2, r.Y + d);
    }
    path.CloseFigure();
    SolidBrush fill{Color(kIndexTagFill)};
    g->FillPath(&fill, &path);
    SolidBrush white{Color(kIndexTagText)};
    StringFormat format;
    format.SetAlignment(StringAlignmentCenter);
    format.SetLineAlignment(StringAlignmentCenter);
    if (noWrap)
        format.SetFormatFlags(StringFormatFlagsNoWrap);
    g->DrawString(text.GetString(), -1, font, textRect, &format, &white);
}

void DrawIndexTags(Graphics* g, PointF pos, float zoom, int count, bool rightColumn)
{
    if (!g || count <= 0)
        return;
    Font font("Arial", 1.1f * zoom, FontStyleRegular, UnitPixel);
    for (int index = 0; index < count; ++index)
    {
        const float width = IndexTagWidth(index);
        // In a right column the right edges line up at pos.X and longer numbers grow to the left:
        // tag 12 spans pos.X - 3.4 to pos.X.
        const float left = rightColumn ? pos.X - width : pos.X;
        // Tags are 1.6 high at a pitch of 2, which leaves 0.4 units between them. With pos.Y at
        // 10, tag 3 covers 18.2 to 19.8.
        const RectF r = ScaleRect(
            RectF(left, pos.Y + 2.2f + 2.0f * static_cast<float>(index), width, 1.6f), zoom, true);
        CString text;
        text.Format("%d", index);
        // The text box keeps 1.3 units free at the flat end and 0.2 at the round end, so the
        // number leans towards the round end in both columns.
        const RectF textRect(r.X + (rightColumn ? 0.2f : 1.3f) * zoom, r.Y + 0.1f * zoom,
                             r.Width - 1.5f * zoom, r.Height);
        DrawRowTag(g, r, rightColumn, text, textRect, &font, false);
    }
}

void DrawRowGrip(Graphics* g, RectF r, float zoom, ARGB fill, ARGB outline)
{
    if (!g)
        return;
    const RectF box(r.X, r.Y, r.Width - 0.125f * zoom, r.Height - 0.25f * zoom);
    SolidBrush brush{Color(fill)};
    g->FillRectangle(&brush, box);
    Pen pen(Color(outline), 0.125f * zoom);
    g->DrawRectangle(&pen, box);
    SolidBrush white{Color(0xFFFFFFFF)};
    // Dots and the gaps between them are both an eighth of a unit. At zoom 16 the dots are 2
    // pixels wide and start 3, 7 and 11 pixels from the left.
    for (const float dy : {0.1875f, 0.4375f})
        for (const float dx : {0.1875f, 0.4375f, 0.6875f})
            g->FillRectangle(&white,
                             RectF(r.X + dx * zoom, r.Y + dy * zoom, 0.125f * zoom, 0.125f * zoom));
}

float MeasureTextWidth(Graphics* g, const CString& text, const Font* font)
{
    return MeasureStringInWidth(g, text, font, 1024.0f).Width;
}

CString ShortenWithDots(Graphics* g, const CString& text, const Font* font, float limit)
{
    const int length = text.GetLength();
    int n = 1;
    // Ends with n one past the last candidate that fitted, or at the text's length. If 6
    // characters and the dots fit but 7 do not, n is 7 and the answer keeps 6. A text of one
    // character or none skips the loop and gives an empty string.
    while (n < length && MeasureTextWidth(g, text.Left(n) + "..", font) < limit)
        ++n;
    if (n - 1 <= 0)
        return CString();
    return text.Left(n - 1) + "..";
}

void DrawLabelBubble(Graphics* g, const CString& text, PointF at, float width, float zoom)
{
    if (!g || text.IsEmpty() || !(zoom > 0))
        return;
    FontFamily family("Arial");
    Font font(&family, 1.1f * zoom, FontStyleRegular, UnitPixel);
    const float textWidth = MeasureTextWidth(g, text, &font);
    // The bubble sits centred over the box, a little wider than its text, 1.4 units high.
    const float w = textWidth + 0.8f * zoom;
    const float h = 1.4f * zoom;
    // A text wider than the box makes the offset negative, so the bubble overhangs equally on both
    // sides. With at.X 10, width 12, zoom 10 and w 80, the bubble starts at 100 + (120 - 80) / 2 =
    // 120.
    const RectF box(at.X * zoom + (width * zoom - w) / 2, at.Y * zoom, w, h);
    LinearGradientBrush fill(box, Color(kBubbleTop), Color(kBubbleBottom),
                             LinearGradientModeVertical);
    FillRoundedRect(g, &fill, box, zoom);
    Pen outline(Color(kBubbleOutline), 0.1f * zoom);
    DrawRoundedRect(g, &outline, box, zoom);
    DrawStringAtPoint(g, PointF(box.X + w / 2, box.Y + h / 2), text, &font, kBubbleText,
                      StringAlignmentCenter, StringAlignmentCenter);
}
