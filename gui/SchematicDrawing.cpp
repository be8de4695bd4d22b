// Caption bubbles, the preview switches and ".." shortening (see SchematicDrawing.h).
#include "gui/SchematicDrawing.h"

#include "gui/CGOShapes.h"
#include "gui/DrawingFunctions.h"
#include "platform/gdiplus/Gdiplus.h"

#include <atomic>

using namespace Gdiplus;

namespace
{
// Plain process-wide flags: the toolbox turns them off and on around a preview on the UI
// thread; relaxed atomics keep a paint on another thread well defined.
std::atomic<bool> g_shadowOption{true};
std::atomic<bool> g_moduleCaption{true};

constexpr ARGB kBubbleTop = 0xC8D2D2D2;
constexpr ARGB kBubbleBottom = 0xC8F0F0F0;
constexpr ARGB kBubbleOutline = 0xFFC0C0C0;
constexpr ARGB kBubbleText = 0xFF404040;
} // namespace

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

float MeasureTextWidth(Graphics* g, const CString& text, const Font* font)
{
    return MeasureStringInWidth(g, text, font, 1024.0f).Width;
}

CString ShortenWithDots(Graphics* g, const CString& text, const Font* font, float limit)
{
    const int length = text.GetLength();
    int n = 1;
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
    const RectF box(at.X * zoom + (width * zoom - w) / 2, at.Y * zoom, w, h);
    LinearGradientBrush fill(box, Color(kBubbleTop), Color(kBubbleBottom),
                             LinearGradientModeVertical);
    FillRoundedRect(g, &fill, box, zoom);
    Pen outline(Color(kBubbleOutline), 0.1f * zoom);
    DrawRoundedRect(g, &outline, box, zoom);
    DrawStringAtPoint(g, PointF(box.X + w / 2, box.Y + h / 2), text, &font, kBubbleText,
                      StringAlignmentCenter, StringAlignmentCenter);
}
