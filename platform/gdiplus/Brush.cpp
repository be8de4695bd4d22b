// Brush descriptions (see Brush.h). Painting them is the Graphics' business.
#include "platform/gdiplus/Brush.h"

#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/GraphicsPath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Gdiplus
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

constexpr std::uint8_t kHatchRows[][8] = {
#define HATCH_STYLE(value, name, r0, r1, r2, r3, r4, r5, r6, r7) {r0, r1, r2, r3, r4, r5, r6, r7},
#include "platform/gdiplus/HatchStyles.def"
};
static_assert(std::size(kHatchRows) == HatchStyleMax + 1);

bool ValidPositions(const REAL* p, int count)
{
    if (!p || count < 2 || p[0] != 0.0f || p[count - 1] != 1.0f)
        return false;
    for (int i = 1; i < count; ++i)
        if (p[i] < p[i - 1])
            return false;
    return true;
}
} // namespace

HatchBrush::HatchBrush(HatchStyle style, const Color& fore, const Color& back)
    : Brush(BrushTypeHatchFill), m_style(style), m_fore(fore), m_back(back)
{
    if (style < HatchStyleHorizontal || style > HatchStyleMax)
    {
        m_style = HatchStyleHorizontal;
        Fail(InvalidParameter);
    }
}

Status HatchBrush::GetForegroundColor(Color* colour) const
{
    if (!colour)
        return Fail(InvalidParameter);
    *colour = m_fore;
    return Ok;
}

Status HatchBrush::GetBackgroundColor(Color* colour) const
{
    if (!colour)
        return Fail(InvalidParameter);
    *colour = m_back;
    return Ok;
}

std::uint8_t HatchBrush::PatternRow(HatchStyle style, int y)
{
    if (style < HatchStyleHorizontal || style > HatchStyleMax)
        style = HatchStyleHorizontal;
    return kHatchRows[style][y & 7];
}

Status TransformedBrush::SetTransform(const Matrix* m)
{
    if (!m || !m->IsInvertible())
        return Fail(InvalidParameter);
    m_transform = *m;
    return Ok;
}

Status TransformedBrush::GetTransform(Matrix* m) const
{
    if (!m)
        return Fail(InvalidParameter);
    *m = m_transform;
    return Ok;
}

Status TransformedBrush::MultiplyTransform(const Matrix* m, MatrixOrder order)
{
    if (!m)
        return Fail(InvalidParameter);
    return Fail(m_transform.Multiply(m, order));
}

Status TransformedBrush::TranslateTransform(REAL dx, REAL dy, MatrixOrder order)
{
    return Fail(m_transform.Translate(dx, dy, order));
}

Status TransformedBrush::ScaleTransform(REAL sx, REAL sy, MatrixOrder order)
{
    return Fail(m_transform.Scale(sx, sy, order));
}

Status TransformedBrush::RotateTransform(REAL angle, MatrixOrder order)
{
    return Fail(m_transform.Rotate(angle, order));
}

Status GradientBlend::SetBlend(const REAL* f, const REAL* p, int count)
{
    if (!f || !ValidPositions(p, count))
        return InvalidParameter;
    factors.assign(f, f + count);
    positions.assign(p, p + count);
    presetColours.clear();
    presetPositions.clear();
    return Ok;
}

Status GradientBlend::SetTriangular(REAL focus, REAL scale)
{
    if (!(focus >= 0 && focus <= 1) || !(scale >= 0 && scale <= 1))
        return InvalidParameter;
    std::vector<REAL> f, p;
    if (focus > 0)
    {
        f.push_back(0);
        p.push_back(0);
    }
    f.push_back(scale);
    p.push_back(focus);
    if (focus < 1)
    {
        f.push_back(0);
        p.push_back(1);
    }
    if (f.size() < 2) // a focus at an end: a ramp from that end
    {
        f.insert(f.begin(), 0);
        p.insert(p.begin(), 0);
    }
    p.front() = 0;
    p.back() = 1;
    return SetBlend(f.data(), p.data(), int(f.size()));
}

// The sides are normal-distribution ramps (the error function, over two and a half standard
// deviations each way), sampled at 16 points per side.
Status GradientBlend::SetBell(REAL focus, REAL scale)
{
    if (!(focus >= 0 && focus <= 1) || !(scale >= 0 && scale <= 1))
        return InvalidParameter;
    constexpr int kSteps = 16;
    constexpr double kSpread = 2.5;
    auto ramp = [](double u) // 0 at u = 0, 1 at u = 1
    {
        const double lo = std::erf(-kSpread), hi = std::erf(kSpread);
        return (std::erf((2 * u - 1) * kSpread) - lo) / (hi - lo);
    };
    std::vector<REAL> f, p;
    if (focus > 0)
        for (int i = 0; i < kSteps; ++i)
        {
            const double u = double(i) / kSteps;
            p.push_back(REAL(u * focus));
            f.push_back(REAL(scale * ramp(u)));
        }
    p.push_back(focus);
    f.push_back(scale);
    if (focus < 1)
        for (int i = kSteps - 1; i >= 0; --i)
        {
            const double u = double(i) / kSteps;
            p.push_back(REAL(1 - u * (1 - focus)));
            f.push_back(REAL(scale * ramp(u)));
        }
    if (f.size() < 2)
    {
        f.insert(f.begin(), 0);
        p.insert(p.begin(), 0);
    }
    p.front() = 0;
    p.back() = 1;
    return SetBlend(f.data(), p.data(), int(f.size()));
}

Status GradientBlend::SetPreset(const Color* colours, const REAL* p, int count)
{
    if (!colours || !ValidPositions(p, count))
        return InvalidParameter;
    presetColours.assign(colours, colours + count);
    presetPositions.assign(p, p + count);
    factors.clear();
    positions.clear();
    return Ok;
}

TextureBrush::TextureBrush(const Bitmap* image, WrapMode mode)
    : TransformedBrush(BrushTypeTextureFill), m_wrap(mode)
{
    if (!image || !image->HasPixels())
    {
        Fail(InvalidParameter);
        return;
    }
    m_image.reset(image->Clone(Rect(0, 0, int(image->GetWidth()), int(image->GetHeight())),
                               image->GetPixelFormat()));
    if (mode < WrapModeTile || mode > WrapModeClamp)
    {
        m_wrap = WrapModeTile;
        Fail(InvalidParameter);
    }
}

TextureBrush::TextureBrush() : TransformedBrush(BrushTypeTextureFill) {}

TextureBrush::~TextureBrush() = default;

Brush* TextureBrush::Clone() const
{
    auto* b = new TextureBrush;
    if (m_image)
        b->m_image.reset(
            m_image->Clone(Rect(0, 0, int(m_image->GetWidth()), int(m_image->GetHeight())),
                           m_image->GetPixelFormat()));
    b->m_wrap = m_wrap;
    b->m_transform = m_transform;
    return b;
}

Status TextureBrush::SetWrapMode(WrapMode mode)
{
    if (mode < WrapModeTile || mode > WrapModeClamp)
        return Fail(InvalidParameter);
    m_wrap = mode;
    return Ok;
}

Status SolidBrush::GetColor(Color* colour) const
{
    if (!colour)
        return Fail(InvalidParameter);
    *colour = m_colour;
    return Ok;
}

LinearGradientBrush::LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1,
                                         const Color& c2)
    : GradientBrush(BrushTypeLinearGradient), m_start(p1), m_end(p2), m_colours{c1, c2}
{
    REAL x = std::min(p1.X, p2.X), y = std::min(p1.Y, p2.Y);
    m_rect = RectF(x, y, std::fabs(p2.X - p1.X), std::fabs(p2.Y - p1.Y));
    if (p1 == p2)
        Fail(OutOfMemory); // the interface's answer for a band of no length
}

LinearGradientBrush::LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2,
                                         REAL angle, bool)
    : GradientBrush(BrushTypeLinearGradient), m_colours{c1, c2}, m_rect(rect)
{
    if (!(rect.Width != 0) || !(rect.Height != 0))
        Fail(OutOfMemory);
    double a = std::fmod(double(angle), 360.0) * kPi / 180.0;
    double dx = std::cos(a), dy = std::sin(a);
    if (std::fmod(double(angle), 90.0) == 0)
    {
        dx = std::round(dx);
        dy = std::round(dy);
    }
    // Project the corners on the direction; the band runs from the lowest to the highest.
    double cx = rect.X + rect.Width / 2.0, cy = rect.Y + rect.Height / 2.0;
    double lo = 0, hi = 0;
    for (int i = 0; i < 4; ++i)
    {
        double x = (i & 1) ? rect.GetRight() : rect.X, y = (i & 2) ? rect.GetBottom() : rect.Y;
        double t = (x - cx) * dx + (y - cy) * dy;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    m_start = PointF(REAL(cx + lo * dx), REAL(cy + lo * dy));
    m_end = PointF(REAL(cx + hi * dx), REAL(cy + hi * dy));
}

LinearGradientBrush::LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2,
                                         LinearGradientMode mode)
    : LinearGradientBrush(rect, c1, c2,
                          mode == LinearGradientModeVertical           ? 90.0f
                          : mode == LinearGradientModeForwardDiagonal  ? 45.0f
                          : mode == LinearGradientModeBackwardDiagonal ? 135.0f
                                                                       : 0.0f)
{
}

Brush* LinearGradientBrush::Clone() const
{
    auto* b = new LinearGradientBrush;
    b->m_start = m_start;
    b->m_end = m_end;
    b->m_colours[0] = m_colours[0];
    b->m_colours[1] = m_colours[1];
    b->m_rect = m_rect;
    b->m_wrap = m_wrap;
    b->m_transform = m_transform;
    b->m_blend = m_blend;
    return b;
}

Status LinearGradientBrush::SetWrapMode(WrapMode mode)
{
    if (mode < WrapModeTile || mode > WrapModeTileFlipXY) // clamp is refused by linear gradients
        return Fail(InvalidParameter);
    m_wrap = mode;
    return Ok;
}

Status LinearGradientBrush::GetLinearColors(Color* colours) const
{
    if (!colours)
        return Fail(InvalidParameter);
    colours[0] = m_colours[0];
    colours[1] = m_colours[1];
    return Ok;
}

Status LinearGradientBrush::SetLinearColors(const Color& c1, const Color& c2)
{
    m_colours[0] = c1;
    m_colours[1] = c2;
    return Ok;
}

Status LinearGradientBrush::GetRectangle(RectF* rect) const
{
    if (!rect)
        return Fail(InvalidParameter);
    *rect = m_rect;
    return Ok;
}

PathGradientBrush::PathGradientBrush(const GraphicsPath* path)
    : GradientBrush(BrushTypePathGradient)
{
    m_path.reset(path ? path->Clone() : new GraphicsPath);
    if (!path || path->GetPointCount() < 2)
        Fail(OutOfMemory);
    InitFromPath();
}

PathGradientBrush::PathGradientBrush(const PointF* points, int count)
    : GradientBrush(BrushTypePathGradient)
{
    m_path = std::make_unique<GraphicsPath>();
    if (!points || count < 2)
        Fail(OutOfMemory);
    else
        m_path->AddPolygon(points, count);
    InitFromPath();
}

PathGradientBrush::PathGradientBrush() : GradientBrush(BrushTypePathGradient) {}

PathGradientBrush::~PathGradientBrush() = default;

void PathGradientBrush::InitFromPath()
{
    // The centre is the centroid of the boundary's area (the mean of its points when it has
    // no area).
    double a = 0, cx = 0, cy = 0, mx = 0, my = 0;
    size_t count = 0;
    for (const auto& poly : m_path->Flattened())
    {
        size_t n = poly.points.size();
        for (size_t i = 0; i < n; ++i)
        {
            const PointF& p = poly.points[i];
            const PointF& q = poly.points[(i + 1) % n];
            double cross = double(p.X) * q.Y - double(q.X) * p.Y;
            a += cross;
            cx += (p.X + q.X) * cross;
            cy += (p.Y + q.Y) * cross;
            mx += p.X;
            my += p.Y;
            ++count;
        }
    }
    if (std::fabs(a) > 1e-9)
        m_centerPoint = PointF(REAL(cx / (3 * a)), REAL(cy / (3 * a)));
    else if (count)
        m_centerPoint = PointF(REAL(mx / count), REAL(my / count));
}

Brush* PathGradientBrush::Clone() const
{
    auto* b = new PathGradientBrush;
    b->m_path.reset(m_path->Clone());
    b->m_center = m_center;
    b->m_surround = m_surround;
    b->m_centerPoint = m_centerPoint;
    b->m_focusX = m_focusX;
    b->m_focusY = m_focusY;
    b->m_wrap = m_wrap;
    b->m_transform = m_transform;
    b->m_blend = m_blend;
    return b;
}

int PathGradientBrush::GetPointCount() const
{
    return m_path->GetPointCount();
}

Status PathGradientBrush::SetCenterColor(const Color& colour)
{
    m_center = colour;
    return Ok;
}

Status PathGradientBrush::GetCenterColor(Color* colour) const
{
    if (!colour)
        return Fail(InvalidParameter);
    *colour = m_center;
    return Ok;
}

Status PathGradientBrush::SetSurroundColors(const Color* colours, int* count)
{
    if (!colours || !count || *count < 1 || *count > std::max(1, m_path->GetPointCount()))
        return Fail(InvalidParameter);
    m_surround.assign(colours, colours + *count);
    return Ok;
}

Status PathGradientBrush::SetCenterPoint(const PointF& p)
{
    m_centerPoint = p;
    return Ok;
}

Status PathGradientBrush::GetCenterPoint(PointF* p) const
{
    if (!p)
        return Fail(InvalidParameter);
    *p = m_centerPoint;
    return Ok;
}

Status PathGradientBrush::SetFocusScales(REAL sx, REAL sy)
{
    m_focusX = sx;
    m_focusY = sy;
    return Ok;
}

Status PathGradientBrush::GetFocusScales(REAL* sx, REAL* sy) const
{
    if (!sx || !sy)
        return Fail(InvalidParameter);
    *sx = m_focusX;
    *sy = m_focusY;
    return Ok;
}

Status PathGradientBrush::GetRectangle(RectF* rect) const
{
    return m_path->GetBounds(rect);
}

Status PathGradientBrush::SetWrapMode(WrapMode mode)
{
    if (mode < WrapModeTile || mode > WrapModeClamp)
        return Fail(InvalidParameter);
    m_wrap = mode;
    return Ok;
}
} // namespace Gdiplus
