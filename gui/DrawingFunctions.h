// The shared drawing utilities of every drawing piece (component symbols, front panels, the
// editor window): scoped quality and clip changes, rounded rectangles and arrows as paths,
// text drawing and measuring with fixed conventions, a faded image draw, a colour blend and
// rectangle arithmetic. They work on drawing objects the caller owns, in the caller's world
// units (pixels once a zoom is applied). Texts are Windows-1252 CStrings.
//
// The corner size d of a rounded rectangle is the side of the square holding each corner arc
// (the radius is d / 2). Arrow directions: 1 left, 2 up, 3 down, 4 (and any other) right.
#pragma once

#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CString.h"

// Saves smoothing and text hint, sets the smooth or sharp pair; End restores both.
class DrawingQualityScope
{
  public:
    void BeginSmooth(Gdiplus::Graphics* graphics, bool clearType);
    void BeginSharp(Gdiplus::Graphics* graphics, bool clearType);
    void End();

  private:
    void Save(Gdiplus::Graphics* graphics);
    Gdiplus::Graphics* m_graphics = nullptr;
    int m_smoothing = 0;
    int m_textHint = 0;
};

// Replaces the clip by a rectangle; End puts the saved clip back.
class ClipRectScope
{
  public:
    ~ClipRectScope();
    void Begin(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect);
    void End();

  private:
    Gdiplus::Graphics* m_graphics = nullptr;
    Gdiplus::Region* m_saved = nullptr;
};

void AddRoundedRectFigure(Gdiplus::GraphicsPath* path, Gdiplus::RectF r, float d,
                          bool squareBottomLeft);
void DrawRoundedRect(Gdiplus::Graphics* g, const Gdiplus::Pen* pen, Gdiplus::RectF r, float d);
void DrawRoundedRectSquareBL(Gdiplus::Graphics* g, const Gdiplus::Pen* pen, Gdiplus::RectF r,
                             float d);
void FillRoundedRect(Gdiplus::Graphics* g, const Gdiplus::Brush* brush, Gdiplus::RectF r, float d);
void FillRoundedRectSquareBL(Gdiplus::Graphics* g, const Gdiplus::Brush* brush, Gdiplus::RectF r,
                             float d);
void AddArrowFigure(Gdiplus::GraphicsPath* path, Gdiplus::RectF r, int direction, float head,
                    float shaft);
void FillArrow(Gdiplus::Graphics* g, const Gdiplus::Brush* brush, Gdiplus::RectF r, int direction,
               float head, float shaft);

void DrawStringAtPoint(Gdiplus::Graphics* g, Gdiplus::PointF p, const CString& text,
                       const Gdiplus::Font* font, Gdiplus::ARGB colour,
                       Gdiplus::StringAlignment align, Gdiplus::StringAlignment lineAlign);
void DrawStringInRect(Gdiplus::Graphics* g, Gdiplus::RectF r, const CString& text,
                      const Gdiplus::Font* font, Gdiplus::ARGB colour,
                      Gdiplus::StringAlignment align, Gdiplus::StringAlignment lineAlign,
                      bool wrap);
void DrawStringWithFontName(Gdiplus::Graphics* g, Gdiplus::RectF r, const CString& text,
                            const CString& family, float emSize, int style, Gdiplus::ARGB colour,
                            Gdiplus::StringAlignment align, Gdiplus::StringAlignment lineAlign,
                            bool wrap);
void DrawStringAtPointWithFontName(Gdiplus::Graphics* g, Gdiplus::PointF p, const CString& text,
                                   const CString& family, float emSize, int style,
                                   Gdiplus::ARGB colour, Gdiplus::StringAlignment align,
                                   Gdiplus::StringAlignment lineAlign);
// The bounding box of the text laid out in (0, 0, width, 1000); all zero when measuring fails.
// A null Graphics measures without a surface (the same layout).
Gdiplus::RectF MeasureStringInWidth(const Gdiplus::Graphics* g, const CString& text,
                                    const Gdiplus::Font* font, float width);
Gdiplus::RectF MeasureStringWithFamily(const Gdiplus::Graphics* g, const CString& text,
                                       const Gdiplus::FontFamily* family, float emSize, int style,
                                       float width);
Gdiplus::RectF MeasureStringWithFontName(const Gdiplus::Graphics* g, const CString& text,
                                         const CString& family, float emSize, int style,
                                         float width);

void DrawImageFaded(Gdiplus::Graphics* g, const Gdiplus::Bitmap* bitmap, float x, float y,
                    float alpha, float desaturation);
Gdiplus::ARGB InterpolateColor(Gdiplus::ARGB from, Gdiplus::ARGB to, float t);

Gdiplus::PointF ScalePoint(Gdiplus::PointF p, float s);
Gdiplus::RectF ScaleRect(Gdiplus::RectF r, float s, bool scalePosition);
Gdiplus::PointF MultiplyPoints(Gdiplus::PointF a, Gdiplus::PointF b);
Gdiplus::RectF NormalizeRect(Gdiplus::RectF r);
Gdiplus::RectF UnionRectWithPoint(Gdiplus::RectF r, Gdiplus::PointF p);

// GdiplusStartup once for the process (the plugin's entry point calls it).
void StartGdiplus();
