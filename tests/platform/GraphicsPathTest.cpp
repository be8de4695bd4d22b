/*
 * Checks how a path stores lines and arcs as points with a type byte each. The tests build a path,
 * read it back through Points and Types, and compare the figure starts, joints and closing flags
 * as well as the coordinates. Arcs are checked as Bézier segments, and bounds, refused arguments
 * and cloning are covered too.
 */
#include "platform/gdiplus/GraphicsPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Gdiplus;

namespace
{
// The vector is sized from the path's own count first, since GetPathPoints fills a buffer the
// caller supplies.
std::vector<PointF> Points(const GraphicsPath& path)
{
    std::vector<PointF> points(path.GetPointCount());
    path.GetPathPoints(points.data(), static_cast<int>(points.size()));
    return points;
}

std::vector<BYTE> Types(const GraphicsPath& path)
{
    std::vector<BYTE> types(path.GetPointCount());
    path.GetPathTypes(types.data(), static_cast<int>(types.size()));
    return types;
}

void ExpectPoint(PointF p, double x, double y)
{
    EXPECT_NEAR(p.X, x, 1e-6);
    EXPECT_NEAR(p.Y, y, 1e-6);
}

// The control-point distance of a cubic Bézier quarter circle of radius 1.
constexpr double kQuarterKappa = 0.5522847498307936;
} // namespace

TEST(GraphicsPath, LinesContinueAFigureWithoutRepeatingTheJoint)
{
    GraphicsPath path;
    path.AddLine(0, 0, 1, 0);
    path.AddLine(1, 0, 1, 1); // starts where the figure ends
    path.AddLine(5, 5, 6, 6); // joined by a line from (1, 1)
    // Three lines have six ends, but (1, 0) is shared and stored once, which leaves five points.
    EXPECT_EQ(Types(path), (std::vector<BYTE>{PathPointTypeStart, 1, 1, 1, 1}));
    path.CloseFigure();
    path.AddLine(7, 7, 8, 8);
    path.StartFigure();
    path.AddLine(9, 9, 10, 10);
    // 0x81 is a line point (1) with the close flag (0x80). The line after CloseFigure begins a new
    // figure with 0; StartFigure does the same but leaves the figure before it open.
    EXPECT_EQ(Types(path), (std::vector<BYTE>{0, 1, 1, 1, 0x81, 0, 1, 0, 1}));
    RectF bounds;
    EXPECT_EQ(path.GetBounds(&bounds), Ok);
    EXPECT_EQ(bounds, RectF(0, 0, 10, 10));
}

TEST(GraphicsPath, QuarterArcIsOneBezierWithTheCircleConstant)
{
    GraphicsPath path;
    path.AddArc(-1, -1, 2, 2, 0, 90);
    auto points = Points(path);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(Types(path), (std::vector<BYTE>{PathPointTypeStart, 3, 3, 3}));
    ExpectPoint(points[0], 1, 0);
    ExpectPoint(points[1], 1, kQuarterKappa); // clockwise on screen: y grows
    ExpectPoint(points[2], kQuarterKappa, 1);
    ExpectPoint(points[3], 0, 1);
}

TEST(GraphicsPath, ArcAnglesAreMeasuredToThePointOnTheEllipse)
{
    // On the ellipse x^2/4 + y^2 = 1 the point at 45 degrees has x = y = sqrt(0.8).
    GraphicsPath path;
    path.AddArc(0, 0, 4, 2, 45, 45);
    auto points = Points(path);
    ExpectPoint(points.front(), 2 + std::sqrt(0.8), 1 + std::sqrt(0.8));
    ExpectPoint(points.back(), 2, 2);
}

TEST(GraphicsPath, ArcSegmentsAndLimits)
{
    struct Case
    {
        float sweep;
        int points;
    };
    // An arc has one start point and three more per segment of up to 90 degrees: 240 takes three
    // segments, so 1 + 3 * 3 = 10. A sweep of 720 is cut to a full turn, 13 points, and 0 still
    // gives one segment.
    for (Case c : {Case{240, 10}, Case{-90, 4}, Case{180, 7}, Case{720, 13}, Case{0, 4}})
    {
        GraphicsPath path;
        EXPECT_EQ(path.AddArc(0, 0, 2, 2, 30, c.sweep), Ok);
        EXPECT_EQ(path.GetPointCount(), c.points) << c.sweep;
    }
    GraphicsPath path;
    EXPECT_EQ(path.AddArc(0, 0, 0, 2, 0, 90), InvalidParameter);
    EXPECT_EQ(path.AddArc(0, 0, 2, 2, NAN, 90), InvalidParameter);
    EXPECT_EQ(path.GetPointCount(), 0);
    RectF bounds(1, 1, 1, 1);
    path.GetBounds(&bounds);
    // An empty path overwrites the old rectangle with zeros.
    EXPECT_EQ(bounds, RectF());
    EXPECT_EQ(path.GetBounds(nullptr), InvalidParameter);
}

TEST(GraphicsPath, DShapeJoinsItsLinesToTheArc)
{
    GraphicsPath path;
    path.AddLine(-0.8f, -0.9f, 0, -0.9f);
    path.AddArc(-0.9f, -0.9f, 1.8f, 1.8f, -90, 180);
    path.AddLine(0, 0.9f, -0.8f, 0.9f);
    path.CloseFigure();
    // Both joints coincide, so nothing is repeated: two points for the line, six for the
    // half-circle's two segments and one for the last line.
    EXPECT_EQ(Types(path), (std::vector<BYTE>{0, 1, 3, 3, 3, 3, 3, 3, 0x81}));
    auto points = Points(path);
    ExpectPoint(points[4], 0.9, 0);
    ExpectPoint(points[7], 0, 0.9);
    ExpectPoint(points[8], -0.8, 0.9);
    RectF bounds;
    path.GetBounds(&bounds);
    EXPECT_NEAR(bounds.X, -0.8, 1e-6);
    EXPECT_NEAR(bounds.Y, -0.9, 1e-6);
    EXPECT_NEAR(bounds.Width, 1.7, 1e-6);
    EXPECT_NEAR(bounds.Height, 1.8, 1e-6);

    std::unique_ptr<GraphicsPath> copy(path.Clone());
    path.AddLine(5, 5, 6, 6);
    // The path has grown since the clone was made, so nine points show that the copy is
    // independent.
    EXPECT_EQ(copy->GetPointCount(), 9);
    EXPECT_EQ(Types(*copy), (std::vector<BYTE>{0, 1, 3, 3, 3, 3, 3, 3, 0x81}));
}
