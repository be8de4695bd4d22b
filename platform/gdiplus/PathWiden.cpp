// Widening a path by a pen and the outline hit test, through the Clipper polygon offsetter.
// Clipper works in integer coordinates: points are scaled by 1024 on the way in and back on
// the way out, which keeps a thousandth of a unit.
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

#include <clipper.hpp>

#include <cmath>
#include <memory>

namespace Gdiplus
{
namespace
{
// Replaces a path with the outline of its stroke, and tests points against that outline. Widen
// flattens the path, scales its points to integers, lets Clipper offset them by half the stroke
// width, and rebuilds the path from the resulting rings. IsOutlineVisible runs the same steps on a
// clone.
constexpr double kUnit = 1024.0;

ClipperLib::JoinType JoinOf(LineJoin join)
{
    switch (join)
    {
    case LineJoinRound:
        return ClipperLib::jtRound;
    case LineJoinMiter:
        return ClipperLib::jtMiter;
    // Joins other than round and miter are squared off.
    default:
        return ClipperLib::jtSquare;
    }
}

ClipperLib::EndType OpenEndOf(LineCap cap)
{
    switch (cap)
    {
    case LineCapRound:
        return ClipperLib::etOpenRound;
    case LineCapSquare:
        return ClipperLib::etOpenSquare;
    default:
        return ClipperLib::etOpenButt;
    }
}
} // namespace

Status GraphicsPath::Widen(const Pen* pen, const Matrix* matrix, REAL flatness)
{
    if (!pen)
        return Fail(InvalidParameter);
    const double half = pen->StrokeWidth() / 2.0;
    // The miter limit is held to at least 2 and the arc tolerance to at least 0.01. The tolerance
    // is a distance, so it is scaled like the points: 0.25 becomes 256.
    ClipperLib::ClipperOffset offset(std::max(2.0, double(pen->GetMiterLimit())),
                                     std::max(0.01, double(flatness)) * kUnit);
    for (const Polygon& poly : Flattened(matrix, flatness))
    {
        ClipperLib::Path path;
        for (const PointF& p : poly.points)
            path.emplace_back(ClipperLib::cInt(std::llround(p.X * kUnit)),
                              ClipperLib::cInt(std::llround(p.Y * kUnit)));
        if (path.empty())
            continue;
        offset.AddPath(path, JoinOf(pen->GetLineJoin()),
                       poly.closed ? ClipperLib::etClosedLine : OpenEndOf(pen->GetStartCap()));
    }
    ClipperLib::Paths outline;
    // Clipper offsets to each side of the line, hence half the width: a stroke of 4 passes 2 *
    // 1024 = 2048. A zero width leaves no rings, and the path ends up empty.
    if (half > 0)
        offset.Execute(outline, half * kUnit);
    // The old figures may be dropped only now, after the loop above has read them.
    Reset();
    // Clipper winds holes opposite to outer rings, so under the winding rule the inside of a
    // stroked closed figure cancels to zero and stays unfilled.
    SetFillMode(FillModeWinding);
    for (const ClipperLib::Path& ring : outline)
    {
        // Fewer than three points enclose no area.
        if (ring.size() < 3)
            continue;
        std::vector<PointF> points;
        points.reserve(ring.size());
        for (const ClipperLib::IntPoint& p : ring)
            points.emplace_back(REAL(p.X / kUnit), REAL(p.Y / kUnit));
        AddPolygon(points.data(), int(points.size()));
    }
    return Ok;
}

bool GraphicsPath::IsOutlineVisible(REAL x, REAL y, const Pen* pen) const
{
    if (!pen)
        return false;
    // Widen overwrites the path it is called on, so a clone takes the change and this path stays
    // as it was.
    std::unique_ptr<GraphicsPath> outline(Clone());
    outline->Widen(pen);
    return outline->IsVisible(x, y);
}
} // namespace Gdiplus
