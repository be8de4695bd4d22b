// The shared drawing utilities (see DrawingFunctions.h).
#include "gui/DrawingFunctions.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

using namespace Gdiplus;

void DrawingQualityScope::Save(Graphics* graphics)
{
    m_graphics = graphics;
    m_smoothing = graphics->GetSmoothingMode();
    m_textHint = graphics->GetTextRenderingHint();
}

void DrawingQualityScope::BeginSmooth(Graphics* graphics, bool clearType)
{
    Save(graphics);
    graphics->SetSmoothingMode(SmoothingModeHighQuality);
    graphics->SetTextRenderingHint(clearType ? TextRenderingHintClearTypeGridFit
                                             : TextRenderingHintAntiAlias);
}

void DrawingQualityScope::BeginSharp(Graphics* graphics, bool clearType)
{
    Save(graphics);
    graphics->SetSmoothingMode(SmoothingModeNone);
    graphics->SetTextRenderingHint(clearType ? TextRenderingHintClearTypeGridFit
                                             : TextRenderingHintSystemDefault);
}

void DrawingQualityScope::End()
{
    if (!m_graphics)
        return;
    m_graphics->SetSmoothingMode(SmoothingMode(m_smoothing));
    m_graphics->SetTextRenderingHint(TextRenderingHint(m_textHint));
    m_graphics = nullptr;
}

ClipRectScope::~ClipRectScope()
{
    delete m_saved;
}

void ClipRectScope::Begin(Graphics* graphics, const RectF& rect)
{
    m_graphics = graphics;
    delete m_saved;
    m_saved = new Region;
    graphics->GetClip(m_saved);
    graphics->SetClip(rect, CombineModeReplace);
}

void ClipRectScope::End()
{
    if (m_graphics && m_saved)
        m_graphics->SetClip(m_saved, CombineModeReplace);
    delete m_saved;
    m_saved = nullptr;
    m_graphics = nullptr;
}

void AddRoundedRectFigure(GraphicsPath* path, RectF r, float d, bool squareBottomLeft)
{
    path->AddArc(r.X, r.Y, d, d, 180, 90);
    if (r.Width - 2 * d > 0)
        path->AddLine(r.X + d, r.Y, r.X + r.Width - d, r.Y);
    path->AddArc(r.X + r.Width - d, r.Y, d, d, 270, 90);
    if (r.Height - 2 * d > 0)
        path->AddLine(r.X + r.Width, r.Y + d, r.X + r.Width, r.Y + r.Height - d);
    path->AddArc(r.X + r.Width - d, r.Y + r.Height - d, d, d, 0, 90);
    if (squareBottomLeft)
    {
        if (r.Width - d > 0)
            path->AddLine(r.X + r.Width - d, r.Y + r.Height, r.X, r.Y + r.Height);
        if (r.Height - d > 0)
            path->AddLine(r.X, r.Y + r.Height, r.X, r.Y + d);
    }
    else
    {
        if (r.Width - 2 * d > 0)
            path->AddLine(r.X + r.Width - d, r.Y + r.Height, r.X + d, r.Y + r.Height);
        path->AddArc(r.X, r.Y + r.Height - d, d, d, 90, 90);
        if (r.Height - 2 * d > 0)
            path->AddLine(r.X, r.Y + r.Height - d, r.X, r.Y + d);
    }
    path->CloseFigure();
}

namespace
{
void StrokeRounded(Graphics* g, const Pen* pen, RectF r, float d, bool squareBL)
{
    GraphicsPath path(FillModeAlternate);
    AddRoundedRectFigure(&path, r, d, squareBL);
    g->DrawPath(pen, &path);
}

void FillRounded(Graphics* g, const Brush* brush, RectF r, float d, bool squareBL)
{
    GraphicsPath path(FillModeAlternate);
    AddRoundedRectFigure(&path, r, d, squareBL);
    g->FillPath(brush, &path);
}
} // namespace

void DrawRoundedRect(Graphics* g, const Pen* pen, RectF r, float d)
{
    StrokeRounded(g, pen, r, d, false);
}
void DrawRoundedRectSquareBL(Graphics* g, const Pen* pen, RectF r, float d)
{
    StrokeRounded(g, pen, r, d, true);
}
void FillRoundedRect(Graphics* g, const Brush* brush, RectF r, float d)
{
    FillRounded(g, brush, r, d, false);
}
void FillRoundedRectSquareBL(Graphics* g, const Brush* brush, RectF r, float d)
{
    FillRounded(g, brush, r, d, true);
}

void AddArrowFigure(GraphicsPath* path, RectF r, int direction, float head, float shaft)
{
    const float w = r.Width, h = r.Height;
    PointF pts[7];
    if (direction == 1 || direction == 4)
    {
        const float x1 = (1 - head) * w, y0 = (1 - shaft) * h / 2, y1 = (1 + shaft) * h / 2;
        PointF p[7] = {{0, y0}, {x1, y0}, {x1, 0}, {w, h / 2}, {x1, h}, {x1, y1}, {0, y1}};
        std::copy(p, p + 7, pts);
    }
    else
    {
        const float y1 = (1 - head) * h, x0 = (1 - shaft) * w / 2, x1 = (1 + shaft) * w / 2;
        PointF p[7] = {{x0, 0}, {x0, y1}, {0, y1}, {w / 2, h}, {w, y1}, {x1, y1}, {x1, 0}};
        std::copy(p, p + 7, pts);
    }
    for (PointF& p : pts)
        p = direction == 1 || direction == 2 ? PointF(r.X + w - p.X, r.Y + h - p.Y)
                                             : PointF(r.X + p.X, r.Y + p.Y);
    path->StartFigure();
    path->AddLines(pts, 7);
    path->CloseFigure();
}

void FillArrow(Graphics* g, const Brush* brush, RectF r, int direction, float head, float shaft)
{
    GraphicsPath path(FillModeAlternate);
    AddArrowFigure(&path, r, direction, head, shaft);
    g->FillPath(brush, &path);
}

namespace
{
void DrawText(Graphics* g, RectF r, const CString& text, const Font* font, ARGB colour,
              StringAlignment align, StringAlignment lineAlign, int flags)
{
    StringFormat format(flags, 0);
    format.SetAlignment(align);
    format.SetLineAlignment(lineAlign);
    SolidBrush brush{Color(colour)};
    g->DrawString(text.GetString(), text.GetLength(), font, r, &format, &brush);
}
} // namespace

void DrawStringAtPoint(Graphics* g, PointF p, const CString& text, const Font* font, ARGB colour,
                       StringAlignment align, StringAlignment lineAlign)
{
    DrawText(g, RectF(p.X, p.Y, 0, 0), text, font, colour, align, lineAlign, 0);
}

void DrawStringInRect(Graphics* g, RectF r, const CString& text, const Font* font, ARGB colour,
                      StringAlignment align, StringAlignment lineAlign, bool wrap)
{
    DrawText(g, r, text, font, colour, align, lineAlign, wrap ? 0 : StringFormatFlagsNoWrap);
}

void DrawStringWithFontName(Graphics* g, RectF r, const CString& text, const CString& family,
                            float emSize, int style, ARGB colour, StringAlignment align,
                            StringAlignment lineAlign, bool wrap)
{
    FontFamily fam(family.GetString());
    Font font(&fam, emSize, style, UnitPixel);
    DrawStringInRect(g, r, text, &font, colour, align, lineAlign, wrap);
}

void DrawStringAtPointWithFontName(Graphics* g, PointF p, const CString& text,
                                   const CString& family, float emSize, int style, ARGB colour,
                                   StringAlignment align, StringAlignment lineAlign)
{
    FontFamily fam(family.GetString());
    Font font(&fam, emSize, style, UnitPixel);
    DrawStringAtPoint(g, p, text, &font, colour, align, lineAlign);
}

RectF MeasureStringInWidth(const Graphics* g, const CString& text, const Font* font, float width)
{
    RectF box;
    RectF layout(0, 0, width, 1000);
    Status s = g ? g->MeasureString(text.GetString(), text.GetLength(), font, layout, nullptr, &box)
                 : Graphics::MeasureStringStatic(text.GetString(), text.GetLength(), font, layout,
                                                 nullptr, &box);
    return s == Ok ? box : RectF();
}

RectF MeasureStringWithFamily(const Graphics* g, const CString& text, const FontFamily* family,
                              float emSize, int style, float width)
{
    Font font(family, emSize, style, UnitPixel);
    return MeasureStringInWidth(g, text, &font, width);
}

RectF MeasureStringWithFontName(const Graphics* g, const CString& text, const CString& family,
                                float emSize, int style, float width)
{
    FontFamily fam(family.GetString());
    return MeasureStringWithFamily(g, text, &fam, emSize, style, width);
}

void DrawImageFaded(Graphics* g, const Bitmap* bitmap, float x, float y, float alpha,
                    float desaturation)
{
    if (!bitmap || alpha <= 0)
        return;
    if (alpha >= 1 && desaturation <= 0)
    {
        g->DrawImage(bitmap, x, y);
        return;
    }
    const float a = std::min(alpha, 1.0f);
    const float f = std::clamp(desaturation, 0.0f, 1.0f);
    const float grey = 1 / (1 + 2 * f);
    ColorMatrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = r == c ? grey : grey * f;
    m.m[3][3] = a;
    m.m[4][4] = 1;
    ImageAttributes attributes;
    attributes.SetColorMatrix(&m, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);
    const float w = float(bitmap->GetWidth()), h = float(bitmap->GetHeight());
    g->DrawImage(bitmap, RectF(x, y, w, h), 0, 0, w, h, UnitPixel, &attributes);
}

ARGB InterpolateColor(ARGB from, ARGB to, float t)
{
    ARGB out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        float a = float((from >> shift) & 255), b = float((to >> shift) & 255);
        float v = (b - a) * t + a;
        if (v > 255)
            v = 255;
        if (!(v > 0))
            v = 0;
        out |= ARGB(v) << shift;
    }
    return out;
}

PointF ScalePoint(PointF p, float s)
{
    return PointF(p.X * s, p.Y * s);
}

RectF ScaleRect(RectF r, float s, bool scalePosition)
{
    return RectF(scalePosition ? r.X * s : r.X, scalePosition ? r.Y * s : r.Y, r.Width * s,
                 r.Height * s);
}

PointF MultiplyPoints(PointF a, PointF b)
{
    return PointF(a.X * b.X, a.Y * b.Y);
}

RectF NormalizeRect(RectF r)
{
    if (r.Width < 0)
    {
        r.X += r.Width;
        r.Width = -r.Width;
    }
    if (r.Height < 0)
    {
        r.Y += r.Height;
        r.Height = -r.Height;
    }
    return r;
}

RectF UnionRectWithPoint(RectF r, PointF p)
{
    float x = std::min(r.X, p.X), y = std::min(r.Y, p.Y);
    return RectF(x, y, std::max(r.X + r.Width, p.X) - x, std::max(r.Y + r.Height, p.Y) - y);
}

void StartGdiplus()
{
    static std::once_flag once;
    static std::uintptr_t token = 0;
    std::call_once(once,
                   []
                   {
                       GdiplusStartupInput input;
                       GdiplusStartup(&token, &input, nullptr);
                   });
}
