// Path building for the drawing interface's GraphicsPath: lines, arcs as Bézier segments,
// figure handling and bounds.
#include "platform/gdiplus/GraphicsPath.h"

#include <algorithm>
#include <cmath>

namespace Gdiplus
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// The angle of the ellipse's parametric form (x = rx cos t, y = ry sin t) for the point that
// lies at the geometric angle a (radians) from the centre, kept on the same turn as a.
double ParametricAngle(double a, double rx, double ry)
{
    double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
    return t + 2 * kPi * std::round((a - t) / (2 * kPi));
}
} // namespace

GraphicsPath* GraphicsPath::Clone() const
{
    auto* copy = new GraphicsPath;
    copy->m_points = m_points;
    copy->m_types = m_types;
    copy->m_newFigure = m_newFigure;
    return copy;
}

void GraphicsPath::Append(PointF p, BYTE type, bool joinsFigure)
{
    if (m_newFigure)
    {
        type = PathPointTypeStart;
        m_newFigure = false;
    }
    else if (joinsFigure && !m_points.empty() && m_points.back() == p)
    {
        return;
    }
    m_points.push_back(p);
    m_types.push_back(type);
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2)
{
    Append(PointF(x1, y1), PathPointTypeLine, true);
    Append(PointF(x2, y2), PathPointTypeLine, false);
    return Ok;
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle)
{
    if (!(width > 0) || !(height > 0) || !std::isfinite(startAngle) || !std::isfinite(sweepAngle))
        return InvalidParameter;
    double sweep = std::clamp<double>(sweepAngle, -360.0, 360.0);
    double rx = width / 2.0, ry = height / 2.0;
    double cx = x + rx, cy = y + ry;
    // Quarter points land exactly on the axes (cos(pi/2) is not quite 0 in doubles), so an arc
    // that ends where the next line starts joins it without a repeated point.
    auto exact = [](double v) { return std::fabs(v) < 1e-12 ? 0.0 : v; };
    auto pointAt = [&](double t) {
        return PointF(static_cast<REAL>(cx + rx * exact(std::cos(t))), static_cast<REAL>(cy + ry * exact(std::sin(t))));
    };

    // Segments of at most 90 degrees, counted from the start angle.
    int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 90.0 - 1e-9)));
    double step = sweep / segments;
    double a0 = startAngle * kPi / 180.0;
    double t0 = ParametricAngle(a0, rx, ry);
    Append(pointAt(t0), PathPointTypeLine, true);
    for (int i = 1; i <= segments; ++i)
    {
        double a1 = (startAngle + step * i) * kPi / 180.0;
        double t1 = ParametricAngle(a1, rx, ry);
        // Control points along the tangents, 4/3 tan(quarter of the segment) of the radius.
        double k = 4.0 / 3.0 * std::tan((t1 - t0) / 4.0);
        PointF p0 = pointAt(t0), p3 = pointAt(t1);
        PointF p1(static_cast<REAL>(p0.X - k * rx * std::sin(t0)), static_cast<REAL>(p0.Y + k * ry * std::cos(t0)));
        PointF p2(static_cast<REAL>(p3.X + k * rx * std::sin(t1)), static_cast<REAL>(p3.Y - k * ry * std::cos(t1)));
        for (PointF p : {p1, p2, p3})
        {
            m_points.push_back(p);
            m_types.push_back(PathPointTypeBezier);
        }
        t0 = t1;
    }
    return Ok;
}

Status GraphicsPath::StartFigure()
{
    m_newFigure = true;
    return Ok;
}

Status GraphicsPath::CloseFigure()
{
    if (!m_newFigure && !m_types.empty())
        m_types.back() |= PathPointTypeCloseSubpath;
    m_newFigure = true;
    return Ok;
}

Status GraphicsPath::GetBounds(RectF* bounds) const
{
    if (!bounds)
        return InvalidParameter;
    if (m_points.empty())
    {
        *bounds = RectF();
        return Ok;
    }
    REAL left = m_points[0].X, right = left, top = m_points[0].Y, bottom = top;
    for (const PointF& p : m_points)
    {
        left = std::min(left, p.X);
        right = std::max(right, p.X);
        top = std::min(top, p.Y);
        bottom = std::max(bottom, p.Y);
    }
    *bounds = RectF(left, top, right - left, bottom - top);
    return Ok;
}

Status GraphicsPath::GetPathPoints(PointF* points, int count) const
{
    if (!points || count < 0)
        return InvalidParameter;
    std::copy_n(m_points.begin(), std::min<size_t>(count, m_points.size()), points);
    return Ok;
}

Status GraphicsPath::GetPathTypes(BYTE* types, int count) const
{
    if (!types || count < 0)
        return InvalidParameter;
    std::copy_n(m_types.begin(), std::min<size_t>(count, m_types.size()), types);
    return Ok;
}
} // namespace Gdiplus
