// Path building for the drawing interface's GraphicsPath: lines, arcs, Béziers and cardinal
// curves as Bézier segments, figure handling, bounds, flattening and the inside test.
#include "platform/gdiplus/GraphicsPath.h"

#include "platform/gdiplus/Matrix.h"

#include <algorithm>
#include <cmath>

namespace Gdiplus
{
namespace
{
// Each Add call checks its input, then appends to two parallel arrays, one point and one type byte
// per entry, which must stay the same length. The flag m_newFigure carries state between calls:
// while it is set, the next point put through Append becomes a figure start, and CloseFigure sets
// it again. Curves enter through Append for their first point and then push Bézier points in
// threes, which Flattened relies on when it walks the arrays. Flatten and IsVisible work on the
// polygons Flattened returns, so neither handles curves itself.
constexpr double kPi = 3.14159265358979323846;

// The angle of the ellipse's parametric form (x = rx cos t, y = ry sin t) for the point that
// lies at the geometric angle a (radians) from the centre, kept on the same turn as a.
double ParametricAngle(double a, double rx, double ry)
{
    // atan2 yields an angle within one turn around zero, and the next line adds back the whole
    // turns of a. On a circle, a = 270 degrees gives t = -90, the rounded difference is one turn,
    // and the result is 270. With rx = 2 and ry = 1, a = 45 degrees gives about 63.4. Without the
    // turns, consecutive arc segments could jump by 360 degrees.
    double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
    return t + 2 * kPi * std::round((a - t) / (2 * kPi));
}
} // namespace

GraphicsPath* GraphicsPath::Clone() const
{
    // The class is not copyable, so the state is copied field by field; a field added later must
    // be added here too. The last status is not carried over, and the copy starts at Ok.
    auto* copy = new GraphicsPath;
    copy->m_points = m_points;
    copy->m_types = m_types;
    copy->m_newFigure = m_newFigure;
    copy->m_fillMode = m_fillMode;
    return copy;
}

void GraphicsPath::Append(PointF p, BYTE type, bool joinsFigure)
{
    // A pending figure start overrides the caller's type and also skips the coincidence test, so a
    // new figure stores its first point even when it equals the previous figure's last one.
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
    // The end point is stored even when it equals the start, so a zero-length line keeps both its
    // points. Lines (0,0)-(5,0) and (5,0)-(5,5) store three points in all, because only the second
    // line's start is dropped.
    Append(PointF(x2, y2), PathPointTypeLine, false);
    return Ok;
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                            REAL sweepAngle)
{
    // Written as !(width > 0) so that NaN is rejected along with zero and negative sizes.
    if (!(width > 0) || !(height > 0) || !std::isfinite(startAngle) || !std::isfinite(sweepAngle))
        return Fail(InvalidParameter);
    double sweep = std::clamp<double>(sweepAngle, -360.0, 360.0);
    double rx = width / 2.0, ry = height / 2.0;
    double cx = x + rx, cy = y + ry;
    // Quarter points land exactly on the axes (cos(pi/2) is not quite 0 in doubles), so an arc
    // that ends where the next line starts joins it without a repeated point.
    auto exact = [](double v) { return std::fabs(v) < 1e-12 ? 0.0 : v; };
    auto pointAt = [&](double t)
    {
        return PointF(static_cast<REAL>(cx + rx * exact(std::cos(t))),
                      static_cast<REAL>(cy + ry * exact(std::sin(t))));
    };

    // Segments of at most 90 degrees, counted from the start angle.
    int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 90.0 - 1e-9)));
    // A sweep of 200 gives three segments of about 66.7 degrees, and 360 gives four of 90. The
    // small subtraction before ceil keeps rounding noise from adding a segment. A sweep of 0 still
    // gives one segment, with all its points on the start point.
    double step = sweep / segments;
    double a0 = startAngle * kPi / 180.0;
    double t0 = ParametricAngle(a0, rx, ry);
    Append(pointAt(t0), PathPointTypeLine, true);
    for (int i = 1; i <= segments; ++i)
    {
        // Each end angle is computed from the start angle rather than added to the previous one,
        // so rounding errors do not pile up.
        double a1 = (startAngle + step * i) * kPi / 180.0;
        double t1 = ParametricAngle(a1, rx, ry);
        // Control points along the tangents, 4/3 tan(quarter of the segment) of the radius.
        double k = 4.0 / 3.0 * std::tan((t1 - t0) / 4.0);
        // k comes from the parametric angles, because the tangents below are those of the
        // parametric form. A 90 degree piece of a circle gives k of about 0.552. A negative sweep
        // makes k negative, which turns the control points to the other side without a separate
        // case.
        PointF p0 = pointAt(t0), p3 = pointAt(t1);
        PointF p1(static_cast<REAL>(p0.X - k * rx * std::sin(t0)),
                  static_cast<REAL>(p0.Y + k * ry * std::cos(t0)));
        PointF p2(static_cast<REAL>(p3.X + k * rx * std::sin(t1)),
                  static_cast<REAL>(p3.Y - k * ry * std::cos(t1)));
        for (PointF p : {p1, p2, p3})
        {
            // Pushed directly, which is valid only because the Append before the loop has already
            // opened the figure.
            m_points.push_back(p);
            m_types.push_back(PathPointTypeBezier);
        }
        t0 = t1;
    }
    return Ok;
}

Status GraphicsPath::StartFigure()
{
    // Only the flag changes; the figure begins with the next stored point, so repeated calls leave
    // no empty figures.
    m_newFigure = true;
    return Ok;
}

Status GraphicsPath::CloseFigure()
{
    // With no figure open there is nothing to close, so a second call in a row changes no types.
    if (!m_newFigure && !m_types.empty())
        m_types.back() |= PathPointTypeCloseSubpath;
    m_newFigure = true;
    return Ok;
}

Status GraphicsPath::GetBounds(RectF* bounds) const
{
    return GetBounds(bounds, nullptr);
}

Status GraphicsPath::GetBounds(RectF* bounds, const Matrix* matrix) const
{
    if (!bounds)
        return Fail(InvalidParameter);
    if (matrix)
    {
        // The transform runs on a temporary copy, so this path's points stay as they are. The
        // bounds are those of the mapped points, which under a rotation are not the mapped corners
        // of the plain bounds.
        GraphicsPath copy;
        copy.m_points = m_points;
        copy.m_types = m_types;
        copy.Transform(matrix);
        return copy.GetBounds(bounds, nullptr);
    }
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
        return Fail(InvalidParameter);
    // The negative count is rejected above because it would become a huge size_t here. A count
    // larger than the path leaves the rest of the caller's array untouched.
    std::copy_n(m_points.begin(), std::min<size_t>(count, m_points.size()), points);
    return Ok;
}

Status GraphicsPath::GetPathTypes(BYTE* types, int count) const
{
    if (!types || count < 0)
        return Fail(InvalidParameter);
    std::copy_n(m_types.begin(), std::min<size_t>(count, m_types.size()), types);
    return Ok;
}

Status GraphicsPath::CloseAllFigures()
{
    // A figure's last point is the one before a start point, or the last of the list. Figures that
    // are already closed just get the same bit again.
    for (size_t i = 0; i < m_types.size(); ++i)
        if (i + 1 == m_types.size() ||
            (m_types[i + 1] & PathPointTypePathTypeMask) == PathPointTypeStart)
            m_types[i] |= PathPointTypeCloseSubpath;
    m_newFigure = true;
    return Ok;
}

Status GraphicsPath::AddLines(const PointF* points, int count)
{
    if (!points || count < 1)
        return Fail(InvalidParameter);
    // A count of 1 is accepted: it starts a figure with a single point, or extends the open one by
    // at most that point.
    Append(points[0], PathPointTypeLine, true);
    for (int i = 1; i < count; ++i)
        Append(points[i], PathPointTypeLine, false);
    return Ok;
}

void GraphicsPath::AppendBezierPoints(PointF c1, PointF c2, PointF end)
{
    // The figure must already be open, since m_newFigure is not looked at here; callers pass the
    // curve's first point through Append beforehand. None of the three points is dropped, even
    // when they coincide, so the groups of three stay whole.
    for (PointF p : {c1, c2, end})
    {
        m_points.push_back(p);
        m_types.push_back(PathPointTypeBezier);
    }
}

Status GraphicsPath::AddBezier(const PointF& p1, const PointF& p2, const PointF& p3,
                               const PointF& p4)
{
    Append(p1, PathPointTypeLine, true);
    AppendBezierPoints(p2, p3, p4);
    return Ok;
}

Status GraphicsPath::AddBeziers(const PointF* points, int count)
{
    // One start point plus three per segment: 4, 7, 10 and so on.
    if (!points || count < 4 || (count - 1) % 3 != 0)
        return Fail(InvalidParameter);
    Append(points[0], PathPointTypeLine, true);
    for (int i = 1; i + 2 < count; i += 3)
        AppendBezierPoints(points[i], points[i + 1], points[i + 2]);
    return Ok;
}

// Returns three points per segment, so segment i begins at index 3i; the first knot is not in the
// result. For an open curve through (0,0), (6,0), (12,6) at tension 0.5, k is 1/6 and the first
// two tangents are (1,0) and (2,1). The first segment is then (1,0), (4,-1), (6,0).
std::vector<PointF> GraphicsPath::CurveBeziers(const PointF* pts, int n, REAL tension, bool closed)
{
    // Tangent at each knot: tension / 3 of the chord between its neighbours.
    const double k = double(tension) / 3.0;
    std::vector<PointF> tangents(n);
    for (int i = 0; i < n; ++i)
    {
        int prev = i - 1, next = i + 1;
        if (closed)
        {
            prev = (i + n - 1) % n;
            next = (i + 1) % n;
        }
        else
        {
            // At an open end the missing neighbour is replaced by the knot itself, so the index
            // stays in range.
            prev = std::max(prev, 0);
            next = std::min(next, n - 1);
        }
        tangents[i] =
            PointF(REAL(k * (pts[next].X - pts[prev].X)), REAL(k * (pts[next].Y - pts[prev].Y)));
    }
    std::vector<PointF> out; // c1, c2, end per segment
    // A closed curve has one more segment, from the last knot back to the first; the modulo below
    // supplies that knot.
    int segments = closed ? n : n - 1;
    for (int i = 0; i < segments; ++i)
    {
        int j = (i + 1) % n;
        out.emplace_back(pts[i].X + tangents[i].X, pts[i].Y + tangents[i].Y);
        out.emplace_back(pts[j].X - tangents[j].X, pts[j].Y - tangents[j].Y);
        out.push_back(pts[j]);
    }
    return out;
}

Status GraphicsPath::AddCurve(const PointF* points, int count, REAL tension)
{
    if (!points || count < 2 || !std::isfinite(tension))
        return Fail(InvalidParameter);
    std::vector<PointF> bez = CurveBeziers(points, count, tension, false);
    Append(points[0], PathPointTypeLine, true);
    for (size_t i = 0; i + 2 < bez.size(); i += 3)
        AppendBezierPoints(bez[i], bez[i + 1], bez[i + 2]);
    return Ok;
}

Status GraphicsPath::AddCurve(const PointF* points, int count, int offset, int segments,
                              REAL tension)
{
    if (!points || count < 2 || offset < 0 || segments < 1 || offset + segments > count - 1 ||
        !std::isfinite(tension))
        return Fail(InvalidParameter);
    // The spline is computed through all points, not just the chosen range, so the tangents at the
    // cut ends still depend on the neighbours outside it. With 5 points, offset 1 and 2 segments,
    // the piece runs from points[1] to points[3].
    std::vector<PointF> bez = CurveBeziers(points, count, tension, false);
    Append(points[offset], PathPointTypeLine, true);
    for (int k = offset; k < offset + segments; ++k)
        AppendBezierPoints(bez[size_t(k) * 3], bez[size_t(k) * 3 + 1], bez[size_t(k) * 3 + 2]);
    return Ok;
}

Status GraphicsPath::AddClosedCurve(const PointF* points, int count, REAL tension)
{
    if (!points || count < 3 || !std::isfinite(tension))
        return Fail(InvalidParameter);
    std::vector<PointF> bez = CurveBeziers(points, count, tension, true);
    // Without this the first knot would be joined by a line to a figure still open. The last
    // segment ends on points[0] again, so the closing line has no length.
    StartFigure();
    Append(points[0], PathPointTypeStart, false);
    for (size_t i = 0; i + 2 < bez.size(); i += 3)
        AppendBezierPoints(bez[i], bez[i + 1], bez[i + 2]);
    return CloseFigure();
}

Status GraphicsPath::AddRectangle(const RectF& r)
{
    if (!std::isfinite(r.X) || !std::isfinite(r.Y) || !std::isfinite(r.Width) ||
        !std::isfinite(r.Height))
        return Fail(InvalidParameter);
    // An empty rectangle succeeds without adding anything, and since it returns before
    // StartFigure, a figure already open stays open.
    if (r.Width == 0 || r.Height == 0)
        return Ok;
    StartFigure();
    PointF pts[4] = {
        {r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X + r.Width, r.Y + r.Height}, {r.X, r.Y + r.Height}};
    // Append turns the first corner into the figure start. The fourth side is not stored as a
    // point; the close flag stands for it.
    for (const PointF& p : pts)
        Append(p, PathPointTypeLine, false);
    return CloseFigure();
}

Status GraphicsPath::AddEllipse(const RectF& r)
{
    // Checked before StartFigure so that a rejected size leaves the open figure as it was.
    if (!(r.Width > 0) || !(r.Height > 0))
        return Fail(InvalidParameter);
    StartFigure();
    Status s = AddArc(r, 0, 360);
    CloseFigure();
    return s;
}

Status GraphicsPath::AddPolygon(const PointF* points, int count)
{
    if (!points || count < 3)
        return Fail(InvalidParameter);
    StartFigure();
    for (int i = 0; i < count; ++i)
        Append(points[i], PathPointTypeLine, false);
    return CloseFigure();
}

Status GraphicsPath::AddPie(const RectF& r, REAL startAngle, REAL sweepAngle)
{
    if (!(r.Width > 0) || !(r.Height > 0))
        return Fail(InvalidParameter);
    StartFigure();
    // The centre goes first; AddArc then finds an open figure and joins the arc's start to it by a
    // line, which is the first radius. Closing the figure gives the second. A 90 degree pie stores
    // five points.
    Append(PointF(r.X + r.Width / 2, r.Y + r.Height / 2), PathPointTypeStart, false);
    Status s = AddArc(r, startAngle, sweepAngle);
    CloseFigure();
    return s;
}

Status GraphicsPath::AddPath(const GraphicsPath* other, bool connect)
{
    if (!other)
        return Fail(InvalidParameter);
    for (size_t i = 0; i < other->m_points.size(); ++i)
    {
        BYTE t = other->m_types[i];
        if ((t & PathPointTypePathTypeMask) == PathPointTypeStart)
        {
            // With connect, the first point goes to Append as a line end, so it continues an open
            // figure and is dropped if it equals the last point. If this path has no open figure,
            // Append makes it a start all the same.
            if (!(connect && i == 0))
                StartFigure();
            Append(other->m_points[i], PathPointTypeLine, connect && i == 0);
        }
        else
        {
            m_points.push_back(other->m_points[i]);
            // The close bit is stripped here and set again by CloseFigure below, which also marks
            // that the next point starts a figure.
            m_types.push_back(BYTE(t & ~PathPointTypeCloseSubpath));
        }
        if (t & PathPointTypeCloseSubpath)
            CloseFigure();
    }
    // If the other path was waiting to start a new figure, this one now waits too. The other
    // path's fill mode is not taken over.
    m_newFigure = other->m_newFigure || m_newFigure;
    return Ok;
}

Status GraphicsPath::Reset()
{
    m_points.clear();
    m_types.clear();
    m_newFigure = true;
    // The fill mode returns to the default as well, so a path built with winding must have it set
    // again; the last status is kept.
    m_fillMode = FillModeAlternate;
    return Ok;
}

Status GraphicsPath::Transform(const Matrix* matrix)
{
    if (!matrix)
        return Ok;
    // Only the points change: an affine map of a Bézier is the Bézier of its mapped control
    // points, so the types remain right.
    return matrix->TransformPoints(m_points.data(), int(m_points.size()));
}

Status GraphicsPath::SetFillMode(FillMode mode)
{
    if (mode != FillModeAlternate && mode != FillModeWinding)
        return Fail(InvalidParameter);
    m_fillMode = mode;
    return Ok;
}

Status GraphicsPath::GetLastPoint(PointF* point) const
{
    if (!point || m_points.empty())
        return Fail(InvalidParameter);
    *point = m_points.back();
    return Ok;
}

namespace
{
// Appends the curve's points after p0, which the caller must already have stored, and ends with p3
// itself so that knots stay exact.
void FlattenBezier(std::vector<PointF>& out, PointF p0, PointF p1, PointF p2, PointF p3, double tol,
                   int depth)
{
    // Flat enough when both control points lie within the tolerance of the chord.
    double dx = p3.X - p0.X, dy = p3.Y - p0.Y;
    double len = std::hypot(dx, dy);
    auto dist = [&](PointF p)
    {
        // When the ends coincide the chord has no direction to measure from, so the distance to
        // the end point is used; this also avoids dividing by zero.
        if (len < 1e-12)
            return std::hypot(double(p.X - p0.X), double(p.Y - p0.Y));
        return std::fabs((p.X - p0.X) * dy - (p.Y - p0.Y) * dx) / len;
    };
    // The depth limit guarantees an end, at no more than 65536 pieces per segment.
    if (depth >= 16 || (dist(p1) <= tol && dist(p2) <= tol))
    {
        out.push_back(p3);
        return;
    }
    auto mid = [](PointF a, PointF b) { return PointF((a.X + b.X) / 2, (a.Y + b.Y) / 2); };
    // Halves the curve at its middle by repeated midpoints. For (0,0), (0,4), (4,4), (4,0) this
    // gives a = (0,2), d = (1,3), m = (2,3), and m lies on the curve. The left half must be
    // handled first to keep the points in order.
    PointF a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3), d = mid(a, b), e = mid(b, c),
           m = mid(d, e);
    FlattenBezier(out, p0, a, d, m, tol, depth + 1);
    FlattenBezier(out, m, e, c, p3, tol, depth + 1);
}
} // namespace

std::vector<GraphicsPath::Polygon> GraphicsPath::Flattened(const Matrix* matrix,
                                                           REAL tolerance) const
{
    std::vector<PointF> pts = m_points;
    // Mapping comes before subdividing, so the tolerance counts in the mapped units, such as
    // device pixels, whatever the scale.
    if (matrix)
        matrix->TransformPoints(pts.data(), int(pts.size()));
    // The floor keeps a zero or negative tolerance from driving every curve to the depth limit.
    double tol = std::max(double(tolerance), 1e-3);
    std::vector<Polygon> out;
    for (size_t i = 0; i < pts.size(); ++i)
    {
        BYTE t = m_types[i] & PathPointTypePathTypeMask;
        if (t == PathPointTypeStart || out.empty())
        {
            out.emplace_back();
            out.back().points.push_back(pts[i]);
        }
        else if (t == PathPointTypeBezier && i + 2 < pts.size())
        {
            FlattenBezier(out.back().points, out.back().points.back(), pts[i], pts[i + 1],
                          pts[i + 2], tol, 0);
            // Moves on to the segment's end point, so that the close flag test below reads the
            // type byte that can carry the flag.
            i += 2;
        }
        else
        {
            out.back().points.push_back(pts[i]);
        }
        if (m_types[i] & PathPointTypeCloseSubpath)
            out.back().closed = true;
    }
    return out;
}

Status GraphicsPath::Flatten(const Matrix* matrix, REAL flatness)
{
    // The polygons are taken before the arrays are cleared, as they are built from them. The fill
    // mode and the pending-figure flag stay unchanged.
    std::vector<Polygon> polys = Flattened(matrix, flatness);
    m_points.clear();
    m_types.clear();
    for (const Polygon& poly : polys)
    {
        for (size_t i = 0; i < poly.points.size(); ++i)
        {
            m_points.push_back(poly.points[i]);
            m_types.push_back(i == 0 ? PathPointTypeStart : PathPointTypeLine);
        }
        if (poly.closed && !m_types.empty())
            m_types.back() |= PathPointTypeCloseSubpath;
    }
    return Ok;
}

// Counts the edges crossed by a ray going right from the point. Two nested rectangles drawn in the
// same direction give two crossings and a winding of 2 in the inner one: outside under the
// alternate rule, inside under winding.
bool GraphicsPath::IsVisible(REAL x, REAL y) const
{
    // Every figure counts as closed for filling.
    int winding = 0, crossings = 0;
    for (const Polygon& poly : Flattened(nullptr, 0.1f))
    {
        size_t n = poly.points.size();
        for (size_t i = 0; i < n; ++i)
        {
            PointF a = poly.points[i], b = poly.points[(i + 1) % n];
            // Treating one end as inclusive counts a vertex on the ray once, and skips horizontal
            // edges, so the division below never has a zero divisor. For a square from 0 to 10,
            // points on the left and top edges are inside, those on the right and bottom edges
            // outside.
            if ((a.Y <= y) != (b.Y <= y))
            {
                double xi = a.X + (double(y) - a.Y) * (b.X - a.X) / (double(b.Y) - a.Y);
                if (x < xi)
                {
                    ++crossings;
                    winding += b.Y > a.Y ? 1 : -1;
                }
            }
        }
    }
    return m_fillMode == FillModeWinding ? winding != 0 : (crossings & 1) != 0;
}
} // namespace Gdiplus
