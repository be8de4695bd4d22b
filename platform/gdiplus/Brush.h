// Brushes of the drawing interface: solid colours, linear gradients and path gradients.
// A brush only describes the paint; the Graphics turns it into the backend's paint when it
// fills. The type code leaves room for texture and hatch brushes, which come later and only
// need a new class and a case in the Graphics' paint builder.
//
// Gradients interpolate straight (not premultiplied) colours, as the interface does, also for
// half-transparent ends. A linear gradient repeats by tiling beyond its band. A path gradient
// paints from its centre colour at the centre point (and inside the focus area) to the
// surround colours on its boundary, and paints nothing outside the boundary.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/gdiplus/Matrix.h"

#include <memory>
#include <vector>

namespace Gdiplus
{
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

class LinearGradientBrush : public Brush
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
    Status SetTransform(const Matrix* m);
    Status GetTransform(Matrix* m) const;
    const Matrix& Transform() const { return m_transform; }

  private:
    LinearGradientBrush() : Brush(BrushTypeLinearGradient) {}
    PointF m_start, m_end;
    Color m_colours[2];
    RectF m_rect;
    WrapMode m_wrap = WrapModeTile;
    Matrix m_transform;
};

class PathGradientBrush : public Brush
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
} // namespace Gdiplus
