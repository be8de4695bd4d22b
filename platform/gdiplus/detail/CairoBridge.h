// Internal to the drawing layer: what the Graphics, text and image code share over Cairo and
// Pango. Included only by .cpp files of platform/gdiplus, so that no other file sees Cairo.
#pragma once

#include "platform/gdiplus/Graphics.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Gdiplus::detail
{
struct GraphicsBackend
{
    cairo_surface_t* surface = nullptr; // null for a recording-only Graphics
    cairo_t* cr = nullptr;
    cairo_surface_t* clipMask = nullptr; // the clip as coverage, when it needs one
    bool clipMaskValid = false;
    PangoLayout* textLayout = nullptr; // the last text drawn, laid out, and what it was
    std::string textKey;
    ~GraphicsBackend();
    void DropMask();
};

// Sets up cr for one drawing operation: clip, antialiasing, the world transform with the
// pixel-centre offset; when the clip needs a mask, the drawing goes to a group that is masked
// on the way out. cr() is null when there is nothing to draw on (or the clip is empty).
class DrawScope
{
  public:
    DrawScope(GraphicsBackend* b, const RegionData& clip, const Matrix& world,
              SmoothingMode smoothing, PixelOffsetMode offset, CompositingMode compositing,
              bool withOffset);
    ~DrawScope();
    DrawScope(const DrawScope&) = delete;
    DrawScope& operator=(const DrawScope&) = delete;
    cairo_t* cr() const { return m_skip ? nullptr : m_cr; }

  private:
    cairo_t* m_cr;
    cairo_surface_t* m_mask = nullptr;
    bool m_skip = false;
};

// The world transform with the pixel-centre offset (unless the offset mode is Half or
// HighQuality, or withOffset is false): user space to device space of a drawing.
cairo_matrix_t DeviceMatrix(const Matrix& world, PixelOffsetMode offset, bool withOffset);

// The one shape a clip step stands for: its path, or a nested region that is a single shape;
// null for anything else.
const GraphicsPath* SingleShape(const RegionData::Step& s);
// Whether the step keeps a shape out that fills by the even-odd rule (the backend clips by
// the device rectangle and the shape under that rule).
bool IsExcludedShape(const RegionData::Step& s);

// The pixels a clip of excluded shapes keeps out of a stroke, kept from the surface when made
// and put back when destroyed; the stroke between is drawn unclipped (ExcludedPixels.cpp).
class ExcludedPixels
{
  public:
    // Whether the stroke of the path (toDevice: its user space to the device) covers the
    // pixels the clip lets through as it would under the clip.
    static bool Serves(const RegionData& clip, cairo_t* cr, SmoothingMode smoothing,
                       CompositingMode compositing, const GraphicsPath& path,
                       const cairo_matrix_t& toDevice);
    // surface: the target of cr that Serves accepted.
    ExcludedPixels(const RegionData& clip, cairo_surface_t* surface);
    ~ExcludedPixels();
    ExcludedPixels(const ExcludedPixels&) = delete;
    ExcludedPixels& operator=(const ExcludedPixels&) = delete;

  private:
    struct Patch
    {
        int x, y, w, h;                  // a square of the surface
        cairo_surface_t* in;             // A8: 0 where the clip keeps the pixel out
        std::vector<std::uint32_t> kept; // the square's pixels before the stroke
    };
    cairo_surface_t* m_surface;
    std::vector<Patch> m_patches;
};

// Adds the path's figures to the current path of cr (in cr's user space).
void AppendPath(cairo_t* cr, const GraphicsPath& path);
// The points begin..end (exclusive) only, the first one starting a subpath.
void AppendPath(cairo_t* cr, const GraphicsPath& path, size_t begin, size_t end);
// Strokes the path (in cr's user space) with the pen's dashes, joins and caps at the given
// width, painting with paint; curves are flattened to the tolerance where the caps need it.
void StrokeWithPen(cairo_t* cr, const Pen& pen, const GraphicsPath& path, double width,
                   double tolerance, cairo_pattern_t* paint);
// A pattern for the brush in the current user space of cr; null when the brush paints nothing.
// A hatch pattern is fixed to the device pixels of cr's current transform.
cairo_pattern_t* CreateBrushPattern(const Brush* brush, cairo_t* cr);
// An image surface over a copy of the bitmap's premultiplied pixels (the caller destroys it),
// optionally through a colour matrix.
cairo_surface_t* CreateBitmapSurface(const Bitmap* bitmap, const ColorMatrix* matrix);

// Text layout shared by drawing and measuring.
struct TextBox
{
    double originX = 0, originY = 0; // where the layout's top-left is drawn (in the line frame)
    RectF bounds;                    // the box MeasureString reports
    bool clip = false;
    // Vertical text is laid out as horizontal text in a frame turned a quarter clockwise
    // about this point (the layout box's top-right corner).
    bool vertical = false;
    double pivotX = 0, pivotY = 0;
};
// Lays the UTF-8 text out in the layout object; prepared: the layout holds it already (set up
// for the same LayoutKey), only its place in the box is wanted.
TextBox LayoutText(PangoLayout* layout, const std::string& utf8, const Font* font, const RectF& box,
                   const StringFormat* format, bool prepared = false);
// What LayoutText sets a layout up from: text, font and format, and the box's width where
// lines wrap in it.
std::string LayoutKey(const std::string& utf8, const Font* font, const RectF& box,
                      const StringFormat* format);
// A Pango context for measuring without a surface.
PangoContext* MeasuringContext();
void ApplyFontOptions(PangoContext* context, bool antialias);

std::string Num(double v);
std::string Hex(ARGB v);
} // namespace Gdiplus::detail
