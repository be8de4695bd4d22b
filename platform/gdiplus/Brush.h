// Brushes of the drawing interface: solid colours, hatch patterns, textures, linear gradients
// and path gradients. A brush only describes the paint; the Graphics turns it into the
// backend's paint when it fills.
//
// Gradients and textures carry a brush transform (brush space to world space; the transform
// operations compose in the given order like a Graphics' world transform). Gradients take a
// blend: factors at positions 0..1 along the gradient (a factor is the share of the second, or
// for path gradients the centre, colour), or preset colours at positions; setting one clears the
// other. A hatch brush paints an 8 x 8 pixel pattern, fixed to the device, in its fore colour
// over its back colour. A texture brush tiles its image (one image pixel per brush unit).
//
// Gradients interpolate straight (not premultiplied) colours, as the interface does, also for
// half-transparent ends. A linear gradient repeats by tiling beyond its band. A path gradient
// paints from its centre colour at the centre point (and inside the focus area) to the
// surround colours on its boundary, and paints nothing outside the boundary.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/gdiplus/Matrix.h"

#include <cstdint>

#include <memory>
#include <vector>

namespace Gdiplus
{
class Bitmap;
class GraphicsPath;

enum BrushType : int
{
    BrushTypeSolidColor = 0,
    BrushTypeHatchFill = 1,
    BrushTypeTextureFill = 2,
    BrushTypePathGradient = 3,
    BrushTypeLinearGradient = 4,
};

enum WrapMode : int
{
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4,
};

enum LinearGradientMode : int
{
    LinearGradientModeHorizontal = 0,
    LinearGradientModeVertical = 1,
    LinearGradientModeForwardDiagonal = 2,
    LinearGradientModeBackwardDiagonal = 3,
};

class Brush
{
  public:
    virtual ~Brush() = default;
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
    virtual Brush* Clone() const = 0;
    BrushType GetType() const { return m_type; }
    Status GetLastStatus() const { return m_lastStatus; }

  protected:
    explicit Brush(BrushType type) : m_type(type) {}
    Status Fail(Status s) const
    {
        if (s != Ok)
            m_lastStatus = s;
        return s;
    }

  private:
    BrushType m_type;
    mutable Status m_lastStatus = Ok;
};

class SolidBrush : public Brush
{
  public:
    explicit SolidBrush(const Color& colour) : Brush(BrushTypeSolidColor), m_colour(colour) {}
    Brush* Clone() const override { return new SolidBrush(m_colour); }
    Status GetColor(Color* colour) const;
    Status SetColor(const Color& colour)
    {
        m_colour = colour;
        return Ok;
    }

  private:
    Color m_colour;
};

// The 53 hatch styles, Horizontal (0) to SolidDiamond (52).
enum HatchStyle : int
{
    HatchStyleHorizontal = 0,
    HatchStyleVertical = 1,
    HatchStyleForwardDiagonal = 2,
    HatchStyleBackwardDiagonal = 3,
    HatchStyleCross = 4,
    HatchStyleDiagonalCross = 5,
    HatchStyleMax = 52,
};

class HatchBrush : public Brush
{
  public:
    HatchBrush(HatchStyle style, const Color& fore, const Color& back = Color(0xFF000000));
    Brush* Clone() const override { return new HatchBrush(m_style, m_fore, m_back); }
    HatchStyle GetHatchStyle() const { return m_style; }
    Status GetForegroundColor(Color* colour) const;
    Status GetBackgroundColor(Color* colour) const;
    // Row y of the style's 8 x 8 pattern: bit 7 - x set where the fore colour paints.
    static std::uint8_t PatternRow(HatchStyle style, int y);

  private:
    HatchStyle m_style;
    Color m_fore, m_back;
};

// A brush with a brush transform.
class TransformedBrush : public Brush
{
  public:
    Status SetTransform(const Matrix* m);
    Status GetTransform(Matrix* m) const;
    Status ResetTransform() { return m_transform.Reset(); }
    Status MultiplyTransform(const Matrix* m, MatrixOrder order = MatrixOrderPrepend);
    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    const Matrix& Transform() const { return m_transform; }

  protected:
    using Brush::Brush;
    Matrix m_transform;
};

// The blend of a gradient: factors at positions, or preset colours at positions (the first
// position 0, the last 1); both empty: straight from one end colour to the other.
struct GradientBlend
{
    std::vector<REAL> factors;
    std::vector<REAL> positions;
    std::vector<Color> presetColours;
    std::vector<REAL> presetPositions;

    Status SetBlend(const REAL* f, const REAL* p, int count);
    // A triangle from 0 at the ends to scale at focus; a bell: the same with smooth sides.
    Status SetTriangular(REAL focus, REAL scale);
    Status SetBell(REAL focus, REAL scale);
    Status SetPreset(const Color* colours, const REAL* p, int count);
};

// A gradient: a transformed brush with a blend.
class GradientBrush : public TransformedBrush
{
  public:
    Status SetBlend(const REAL* factors, const REAL* positions, int count)
    {
        return Fail(m_blend.SetBlend(factors, positions, count));
    }
    Status SetBlendTriangularShape(REAL focus, REAL scale = 1.0f)
    {
        return Fail(m_blend.SetTriangular(focus, scale));
    }
    Status SetBlendBellShape(REAL focus, REAL scale = 1.0f)
    {
        return Fail(m_blend.SetBell(focus, scale));
    }
    Status SetInterpolationColors(const Color* colours, const REAL* positions, int count)
    {
        return Fail(m_blend.SetPreset(colours, positions, count));
    }
    const GradientBlend& Blend() const { return m_blend; }

  protected:
    using TransformedBrush::TransformedBrush;
    GradientBlend m_blend;
};

class LinearGradientBrush : public GradientBrush
{
  public:
    LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2);
    // The band covers the rectangle along the angle (degrees, clockwise): its ends are the
    // rectangle's corners projected on the direction.
    LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, REAL angle,
                        bool isAngleScalable = false);
    LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2,
                        LinearGradientMode mode);
    Brush* Clone() const override;

    Status SetWrapMode(WrapMode mode);
    WrapMode GetWrapMode() const { return m_wrap; }
    Status GetLinearColors(Color* colours) const;
    Status SetLinearColors(const Color& c1, const Color& c2);
    Status GetRectangle(RectF* rect) const;
    // The band's ends in brush space.
    PointF GetStart() const { return m_start; }
    PointF GetEnd() const { return m_end; }

  private:
    LinearGradientBrush() : GradientBrush(BrushTypeLinearGradient) {}
    PointF m_start, m_end;
    Color m_colours[2];
    RectF m_rect;
    WrapMode m_wrap = WrapModeTile;
};

// Its blend positions run from the boundary (0) to the centre (1); factors are the centre
// colour's share.
class PathGradientBrush : public GradientBrush
{
  public:
    explicit PathGradientBrush(const GraphicsPath* path);
    PathGradientBrush(const PointF* points, int count);
    ~PathGradientBrush() override;
    Brush* Clone() const override;

    Status SetCenterColor(const Color& colour);
    Status GetCenterColor(Color* colour) const;
    // One colour per boundary point; fewer than the points repeat the last one.
    Status SetSurroundColors(const Color* colours, int* count);
    int GetSurroundColorCount() const { return int(m_surround.size()); }
    Status SetCenterPoint(const PointF& p);
    Status GetCenterPoint(PointF* p) const;
    Status SetFocusScales(REAL sx, REAL sy);
    Status GetFocusScales(REAL* sx, REAL* sy) const;
    Status GetRectangle(RectF* rect) const;
    Status SetWrapMode(WrapMode mode);
    WrapMode GetWrapMode() const { return m_wrap; }
    int GetPointCount() const;

    const GraphicsPath& Path() const { return *m_path; }
    Color CenterColor() const { return m_center; }
    const std::vector<Color>& SurroundColors() const { return m_surround; }
    PointF CenterPoint() const { return m_centerPoint; }
    REAL FocusX() const { return m_focusX; }
    REAL FocusY() const { return m_focusY; }

  private:
    PathGradientBrush();
    void InitFromPath();

    std::unique_ptr<GraphicsPath> m_path;
    Color m_center = Color(0xFF000000);
    std::vector<Color> m_surround{Color(0xFFFFFFFF)};
    PointF m_centerPoint;
    REAL m_focusX = 0, m_focusY = 0;
    WrapMode m_wrap = WrapModeClamp;
};

class TextureBrush : public TransformedBrush
{
  public:
    // Keeps a copy of the image (an image without pixels paints nothing).
    explicit TextureBrush(const Bitmap* image, WrapMode mode = WrapModeTile);
    ~TextureBrush() override;
    Brush* Clone() const override;
    Status SetWrapMode(WrapMode mode);
    WrapMode GetWrapMode() const { return m_wrap; }
    const Bitmap* GetImage() const { return m_image.get(); }

  private:
    TextureBrush();
    std::unique_ptr<Bitmap> m_image;
    WrapMode m_wrap = WrapModeTile;
};
} // namespace Gdiplus
