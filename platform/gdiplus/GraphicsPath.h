// A figure path kept the way the drawing interface keeps it: one list of points with one type
// byte each (start of a figure, line end, Bézier point; the close flag on a figure's last
// point). Arcs are stored as cubic Bézier segments of at most 90 degrees each. Only building
// and measuring live here (glyph shapes and path objects need their bounds); the drawing layer
// walks the same points when it strokes or fills a path.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

#include <vector>

namespace Gdiplus
{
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

    // The smallest rectangle holding every stored point, Bézier control points included;
    // an empty path has the empty rectangle at the origin.
    Status GetBounds(RectF* bounds) const;

    int GetPointCount() const { return static_cast<int>(m_points.size()); }
    // Copy up to count points or types into the caller's array.
    Status GetPathPoints(PointF* points, int count) const;
    Status GetPathTypes(BYTE* types, int count) const;

private:
    void Append(PointF p, BYTE type, bool joinsFigure);

    std::vector<PointF> m_points;
    std::vector<BYTE> m_types;
    bool m_newFigure = true;
};
} // namespace Gdiplus
