// Graphics: the drawing surface of the drawing interface, over the Cairo backend (kept out of
// this header). A Graphics draws on a Bitmap, on a caller's pixel buffer (a window's back
// store, premultiplied 0xAARRGGBB words), or on nothing at all: a recording-only Graphics
// keeps the calls it is given, which is what tests use to check which operations a piece of
// drawing code performs. Any Graphics records its calls into an attached recorder.
//
// Conventions of the interface that the backend does not share, and how they are met here:
// - pixel centres lie on integer coordinates (the backend puts them on halves), unless the
//   pixel offset mode is Half or HighQuality; images are placed on pixel edges either way;
// - world transforms compose in the given order (Prepend, the default, applies the new
//   transform first);
// - the clip is a Region kept in device space; all five combine modes work, and a clip read
//   with GetClip under a transform and set back under it restores exactly;
// - under SmoothingModeNone a pen thinner than a pixel still draws one pixel wide;
// - arc angles are geometric angles on the ellipse, clockwise, in degrees.
// Failures are kept as the last status and never thrown; drawing goes on.
#pragma once

#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Matrix.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/Region.h"

#include <memory>
#include <string>
#include <vector>

namespace Gdiplus
{
enum SmoothingMode : int
{
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

enum TextRenderingHint : int
{
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};

enum PixelOffsetMode : int
{
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};

enum InterpolationMode : int
{
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

enum CompositingMode : int
{
    CompositingModeSourceOver = 0,
    CompositingModeSourceCopy = 1,
};

using GraphicsState = unsigned;

// Receives one line per drawing call: the operation's name and its arguments, numbers in the
// C locale with up to 6 significant digits, colours as 8 hex digits.
class IGraphicsRecorder
{
  public:
    virtual ~IGraphicsRecorder() = default;
    virtual void Record(const std::string& call) = 0;
};

// A recorder that keeps the lines.
class GraphicsRecording : public IGraphicsRecorder
{
  public:
    void Record(const std::string& call) override { calls.push_back(call); }
    std::vector<std::string> calls;
};

namespace detail
{
struct GraphicsBackend;
}

class Graphics
{
  public:
    // Draws on the bitmap (which must outlive the Graphics).
    explicit Graphics(Bitmap* bitmap);
    // Draws on premultiplied 0xAARRGGBB words (stride in bytes), for window back stores.
    Graphics(std::uint32_t* pixels, int width, int height, int stride);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    static Graphics* FromImage(Bitmap* bitmap) { return new Graphics(bitmap); }
    // A Graphics with no surface of the given device size: it only records.
    static Graphics* CreateRecordingOnly(IGraphicsRecorder* recorder, int width = 1000,
                                         int height = 1000);

    void SetRecorder(IGraphicsRecorder* recorder) { m_recorder = recorder; }
    IGraphicsRecorder* GetRecorder() const { return m_recorder; }
    Status GetLastStatus() const { return m_lastStatus; }
    Status Flush();

    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return m_smoothing; }
    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const { return m_textHint; }
    Status SetPixelOffsetMode(PixelOffsetMode mode);
    PixelOffsetMode GetPixelOffsetMode() const { return m_pixelOffset; }
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const { return m_interpolation; }
    Status SetCompositingMode(CompositingMode mode);
    CompositingMode GetCompositingMode() const { return m_compositing; }

    Status SetTransform(const Matrix* matrix);
    Status GetTransform(Matrix* matrix) const;
    Status ResetTransform();
    Status MultiplyTransform(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);

    Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const GraphicsPath* path, CombineMode mode = CombineModeReplace);
    Status SetClip(const Region* region, CombineMode mode = CombineModeReplace);
    Status SetClip(const Graphics* other, CombineMode mode = CombineModeReplace);
    Status IntersectClip(const RectF& rect) { return SetClip(rect, CombineModeIntersect); }
    Status ExcludeClip(const RectF& rect) { return SetClip(rect, CombineModeExclude); }
    Status ResetClip();
    // The clip in world coordinates (see the file comment on restoring it).
    Status GetClip(Region* region) const;
    Status GetClipBounds(RectF* rect) const;
    bool IsClipEmpty() const;
    // Whether the world point is inside the clip.
    bool IsVisible(REAL x, REAL y) const;
    bool IsVisible(const PointF& p) const { return IsVisible(p.X, p.Y); }

    GraphicsState Save();
    Status Restore(GraphicsState state);

    Status Clear(const Color& colour);

    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawLine(const Pen* pen, const PointF& p1, const PointF& p2)
    {
        return DrawLine(pen, p1.X, p1.Y, p2.X, p2.Y);
    }
    Status DrawLines(const Pen* pen, const PointF* points, int count);
    Status DrawArc(const Pen* pen, const RectF& rect, REAL startAngle, REAL sweepAngle);
    Status DrawArc(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL startAngle, REAL sweepAngle)
    {
        return DrawArc(pen, RectF(x, y, w, h), startAngle, sweepAngle);
    }
    Status DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3,
                      const PointF& p4);
    Status DrawCurve(const Pen* pen, const PointF* points, int count, REAL tension = 0.5f);
    Status DrawEllipse(const Pen* pen, const RectF& rect);
    Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h)
    {
        return DrawEllipse(pen, RectF(x, y, w, h));
    }
    Status DrawRectangle(const Pen* pen, const RectF& rect);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h)
    {
        return DrawRectangle(pen, RectF(x, y, w, h));
    }
    Status DrawPolygon(const Pen* pen, const PointF* points, int count);
    Status DrawPie(const Pen* pen, const RectF& rect, REAL startAngle, REAL sweepAngle);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);

    Status FillRectangle(const Brush* brush, const RectF& rect);
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h)
    {
        return FillRectangle(brush, RectF(x, y, w, h));
    }
    Status FillEllipse(const Brush* brush, const RectF& rect);
    Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h)
    {
        return FillEllipse(brush, RectF(x, y, w, h));
    }
    Status FillPolygon(const Brush* brush, const PointF* points, int count,
                       FillMode mode = FillModeAlternate);
    Status FillPie(const Brush* brush, const RectF& rect, REAL startAngle, REAL sweepAngle);
    Status FillPath(const Brush* brush, const GraphicsPath* path);
    Status FillRegion(const Brush* brush, const Region* region);

    // Text as Windows-1252 bytes; length -1 takes the whole text.
    Status DrawString(const char* text, int length, const Font* font, const RectF& layout,
                      const StringFormat* format, const Brush* brush);
    Status DrawString(const char* text, int length, const Font* font, const PointF& origin,
                      const StringFormat* format, const Brush* brush);
    // One line of Windows-1252 text from `origin` (its top left, typographic: no padding, no
    // wrap) in one layout, each run of characters [first, last] in its own colour (ARGB) and
    // the characters no run covers in `plain`. Runs are taken in order; a later run over the
    // same characters wins. A code view paints its coloured lines with it: one layout a line
    // instead of one a colour.
    struct TextRun
    {
        int first = 0;
        int last = 0;
        ARGB colour = 0xFF000000;
    };
    // Its glyphs stand at the face's own advances, unrounded, so a monospaced face's column c
    // starts at c times MeasureCellStatic's advance.
    Status DrawStringRuns(const char* text, int length, const Font* font, const PointF& origin,
                          const TextRun* runs, int count, ARGB plain);
    // The advance of one "M" of the font, unrounded, and the height of its line (ascent and
    // descent), in pixels.
    static Status MeasureCellStatic(const Font* font, REAL* advance, REAL* lineHeight);
    // Text as UTF-8, for characters outside Windows-1252 (a password field's bullets).
    Status DrawStringUtf8(const std::string& text, const Font* font, const RectF& layout,
                          const StringFormat* format, const Brush* brush);
    // The bounding box of the laid-out text; a layout of width or height 0 does not limit it.
    Status MeasureString(const char* text, int length, const Font* font, const RectF& layout,
                         const StringFormat* format, RectF* bounds, int* codepointsFitted = nullptr,
                         int* linesFilled = nullptr) const;

    // At its pixel size.
    Status DrawImage(const Bitmap* image, REAL x, REAL y);
    Status DrawImage(const Bitmap* image, const RectF& dest);
    Status DrawImage(const Bitmap* image, REAL x, REAL y, REAL w, REAL h)
    {
        return DrawImage(image, RectF(x, y, w, h));
    }
    // The source area (in pixels) into the destination, through the attributes' colour matrix.
    Status DrawImage(const Bitmap* image, const RectF& dest, REAL srcX, REAL srcY, REAL srcW,
                     REAL srcH, Unit srcUnit, const ImageAttributes* attributes = nullptr);
    Status DrawCachedBitmap(const CachedBitmap* cached, int x, int y);

    // For the text measurer of the editor: the same layout without a Graphics.
    static Status MeasureStringStatic(const char* text, int length, const Font* font,
                                      const RectF& layout, const StringFormat* format,
                                      RectF* bounds);

    // Device size of the surface.
    int DeviceWidth() const { return m_width; }
    int DeviceHeight() const { return m_height; }

  private:
    Graphics();
    Status Fail(Status s) const
    {
        if (s != Ok)
            m_lastStatus = s;
        return s;
    }
    void Rec(const std::string& line) const;
    Status StrokePath(const Pen* pen, const GraphicsPath& path, const char* what);
    Status FillShape(const Brush* brush, const GraphicsPath& path, const char* what);
    // Lays out and draws UTF-8 text; `recorded` is the text as the recording shows it.
    Status DrawText(const std::string& recorded, const std::string& utf8, const Font* font,
                    const RectF& box, const StringFormat* format, const Brush* brush);
    Status DrawImageImpl(const Bitmap* image, const RectF& dest, const RectF& src,
                         const ImageAttributes* attributes);

    std::unique_ptr<detail::GraphicsBackend> m_backend;
    Bitmap* m_bitmap = nullptr;
    int m_width = 0;
    int m_height = 0;
    IGraphicsRecorder* m_recorder = nullptr;
    SmoothingMode m_smoothing = SmoothingModeNone;
    TextRenderingHint m_textHint = TextRenderingHintSystemDefault;
    PixelOffsetMode m_pixelOffset = PixelOffsetModeDefault;
    InterpolationMode m_interpolation = InterpolationModeBilinear;
    CompositingMode m_compositing = CompositingModeSourceOver;
    Matrix m_world;
    Region m_clip; // device space
    struct SavedState;
    std::vector<SavedState> m_saved;
    GraphicsState m_nextState = 1;
    mutable Status m_lastStatus = Ok;
};

// Start-up and shutdown of the layer (reference counted). Nothing needs them on this
// platform beyond the font set-up, but callers pair them as the interface asks.
struct GdiplusStartupInput
{
    std::uint32_t GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    int SuppressBackgroundThread = 0;
    int SuppressExternalCodecs = 0;
};
Status GdiplusStartup(std::uintptr_t* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(std::uintptr_t token);
} // namespace Gdiplus
