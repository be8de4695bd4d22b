// A figure path kept the way the drawing interface keeps it: one list of points with one type
// byte each (start of a figure, line end, Bézier point; the close flag on a figure's last
// point). Arcs are stored as cubic Bézier segments of at most 90 degrees each. Only building
// and measuring live here (glyph shapes and path objects need their bounds); the drawing layer
// walks the same points when it strokes or fills a path.
//
// Cardinal curves (AddCurve, AddClosedCurve) become Bézier segments whose control points lie
// tension / 3 times the chord of the neighbouring points away from each knot: at tension 0.5
// that is the Catmull-Rom spline. The end tangents of an open curve use the end chord.
// A failing call returns its status and leaves it as the path's last status.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

#include <vector>

namespace Gdiplus
{
class Matrix;
class Pen;

enum PathPointType : BYTE
{
    PathPointTypeStart = 0,
    PathPointTypeLine = 1,
    PathPointTypeBezier = 3,
    PathPointTypePathTypeMask = 0x07,
    PathPointTypeDashMode = 0x10,
    PathPointTypePathMarker = 0x20,
    PathPointTypeCloseSubpath = 0x80,
};

class GraphicsPath
{
  public:
    GraphicsPath() = default;
    explicit GraphicsPath(FillMode fillMode) : m_fillMode(fillMode) {}
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;

    // A new path with the same points, types and figure state; the caller owns it.
    GraphicsPath* Clone() const;

    // Within an open figure a line or arc continues the figure: its first point is joined to
    // the figure's last point by a line, and is not stored again when the two coincide.
    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    Status AddLine(const PointF& p1, const PointF& p2) { return AddLine(p1.X, p1.Y, p2.X, p2.Y); }
    // The arc of the ellipse inscribed in the rectangle, angles in degrees, clockwise on
    // screen (y grows downwards), measured to the actual point of the ellipse. A sweep beyond
    // a full turn is cut to one turn.
    Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddArc(const RectF& rect, REAL startAngle, REAL sweepAngle)
    {
        return AddArc(rect.X, rect.Y, rect.Width, rect.Height, startAngle, sweepAngle);
    }
    Status StartFigure();
    Status CloseFigure();
    Status CloseAllFigures();

    Status AddLines(const PointF* points, int count);
    Status AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
    // 3n + 1 points.
    Status AddBeziers(const PointF* points, int count);
    // A cardinal spline through the points (at least two).
    Status AddCurve(const PointF* points, int count, REAL tension = 0.5f);
    // The segments offset to offset + segments - 1 of the cardinal spline through all points.
    Status AddCurve(const PointF* points, int count, int offset, int segments, REAL tension);
    // A closed cardinal spline (at least three points), as a figure of its own.
    Status AddClosedCurve(const PointF* points, int count, REAL tension = 0.5f);
    // Each of these adds a closed figure of its own.
    Status AddRectangle(const RectF& rect);
    Status AddEllipse(const RectF& rect);
    Status AddEllipse(REAL x, REAL y, REAL width, REAL height)
    {
        return AddEllipse(RectF(x, y, width, height));
    }
    Status AddPolygon(const PointF* points, int count);
    Status AddPie(const RectF& rect, REAL startAngle, REAL sweepAngle);
    // Appends the other path's figures; with connect, its first figure continues the open one.
    Status AddPath(const GraphicsPath* other, bool connect);

    Status Reset();
    Status Transform(const Matrix* matrix);
    FillMode GetFillMode() const { return m_fillMode; }
    Status SetFillMode(FillMode mode);
    Status GetLastPoint(PointF* point) const;
    Status GetLastStatus() const { return m_lastStatus; }

    // The smallest rectangle holding every stored point, Bézier control points included;
    // an empty path has the empty rectangle at the origin. With a matrix, of the transformed
    // points.
    Status GetBounds(RectF* bounds) const;
    Status GetBounds(RectF* bounds, const Matrix* matrix) const;

    // The figures as polygons: Béziers subdivided until no point is further than the
    // tolerance from the curve; knots stay vertices. Points mapped by the matrix when given.
    struct Polygon
    {
        std::vector<PointF> points;
        bool closed = false;
    };
    std::vector<Polygon> Flattened(const Matrix* matrix = nullptr, REAL tolerance = 0.25f) const;
    // Replaces the curves by lines (the path then holds only lines).
    Status Flatten(const Matrix* matrix = nullptr, REAL flatness = 0.25f);
    // Inside the filled area (by the path's fill mode).
    bool IsVisible(REAL x, REAL y) const;
    // Replaces the path by the outline of what the pen paints along it: closed polygons
    // filled with the winding rule (the fill mode becomes winding). The matrix maps the points
    // first; curves and round parts are flattened to the flatness. The pen's width, joins
    // (miter with its limit, round; bevel and clipped miter cut square), and its start cap on
    // open figures (flat, square, round; the others flat) shape the outline; dashes, custom caps
    // and the alignment do not. An empty result leaves an empty path.
    Status Widen(const Pen* pen, const Matrix* matrix = nullptr, REAL flatness = 0.25f);
    // Whether the pen's outline of the path (as Widen makes it) covers the point.
    bool IsOutlineVisible(REAL x, REAL y, const Pen* pen) const;

    const std::vector<PointF>& Points() const { return m_points; }
    const std::vector<BYTE>& Types() const { return m_types; }

    int GetPointCount() const { return static_cast<int>(m_points.size()); }
    // Copy up to count points or types into the caller's array.
    Status GetPathPoints(PointF* points, int count) const;
    Status GetPathTypes(BYTE* types, int count) const;

  private:
    void Append(PointF p, BYTE type, bool joinsFigure);
    void AppendBezierPoints(PointF c1, PointF c2, PointF end);
    Status Fail(Status s) const
    {
        if (s != Ok)
            m_lastStatus = s;
        return s;
    }
    // Control points of the cardinal spline through pts (closed: wraps around).
    static std::vector<PointF> CurveBeziers(const PointF* pts, int count, REAL tension,
                                            bool closed);

    std::vector<PointF> m_points;
    std::vector<BYTE> m_types;
    bool m_newFigure = true;
    FillMode m_fillMode = FillModeAlternate;
    mutable Status m_lastStatus = Ok;
};
} // namespace Gdiplus
