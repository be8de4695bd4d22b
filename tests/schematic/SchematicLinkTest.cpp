// The link handle: routes against Mono's libgdiplus (flattened splines, bounds), segment and
// bend-point hits, where new bend points go, straightening with Shift and Ctrl, the pulse and
// the limits of bend-point editing.
#include "tests/support/PythonOracle.h"
#include "tests/support/SchematicViewSupport.h"

#include "platform/app/CAppSettings.h"
#include "schematic/CLinkPoints.h"
#include "schematic/CSchematicLink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

using Gdiplus::PointF;
using Gdiplus::RectF;
using viewtest::PlaceBox;

namespace
{
// Every test starts from a fresh engine with one link and no bend points. The connector positions
// are in grid units, so the tests multiply them by the zoom: at zoom 8 the ends lie at (48, 104)
// and (320, 184).
struct LinkTest : testing::Test
{
    // Source output at grid (6, 13), target input at (40, 23).
    LinkTest()
    {
        source = PlaceBox(t.root, 2, 10, 6, 6, 0, 1);
        target = PlaceBox(t.root, 40, 20, 6, 6, 1, 0);
        link = CSchematicItem(source).CreateLink(0, CSchematicItem(target), 0, false);
    }
    // The points go through a temporary handle at zoom 1, so they are taken as grid units. Handles
    // already made for the same link see the new points, because the points live in the link and
    // not in the handle.
    void SetBends(const std::vector<PointF>& grid) const
    {
        CSchematicLink(link).SetBendPoints(grid, 1.0f);
    }
    modeltest::TestEngine t;
    viewtest::Box* source;
    viewtest::Box* target;
    CLink* link;
};

// Each segment gives the distance from p to its nearest point, with the foot clamped to the ends.
// For the segment (0, 0) to (10, 0), p = (5, 3) gives u = 0.5 and distance 3, while (13, 4) gives
// u = 1.3, clamped to 1, and distance 5. A line of fewer than two points returns INFINITY, so an
// empty route fails the comparison instead of passing it.
float DistanceToPolyline(PointF p, const std::vector<PointF>& line)
{
    float best = INFINITY;
    for (size_t i = 0; i + 1 < line.size(); ++i)
    {
        const float dx = line[i + 1].X - line[i].X, dy = line[i + 1].Y - line[i].Y;
        const float l = dx * dx + dy * dy;
        // Two equal neighbouring points make l zero; u = 0 then measures to the point itself and
        // avoids dividing by zero.
        float u = l > 0 ? ((p.X - line[i].X) * dx + (p.Y - line[i].Y) * dy) / l : 0;
        u = std::clamp(u, 0.0f, 1.0f);
        best = std::min(best, std::hypot(line[i].X + u * dx - p.X, line[i].Y + u * dy - p.Y));
    }
    return best;
}

struct OracleRoute
{
    RectF bounds;
    std::vector<PointF> points;
};

// libgdiplus's answers for each case ("tension;x,y;...").
std::vector<OracleRoute> AskLibgdiplus(const std::vector<std::string>& cases)
{
    std::vector<OracleRoute> routes;
    // The first word of each output line selects the action. A "case" line has to come before its
    // "bounds" and "point" lines, since those write to routes.back(), which needs a route to
    // exist. Lines starting with another word are ignored.
    for (const std::string& line :
         pythonoracle::Lines(pythonoracle::Run("editor/gdiplus_route.py", cases)))
    {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "case")
            routes.emplace_back();
        else if (word == "bounds")
            in >> routes.back().bounds.X >> routes.back().bounds.Y >> routes.back().bounds.Width >>
                routes.back().bounds.Height;
        else if (word == "point")
        {
            PointF p;
            in >> p.X >> p.Y;
            routes.back().points.push_back(p);
        }
    }
    return routes;
}
} // namespace

TEST_F(LinkTest, RoutesMatchLibgdiplus)
{
    // The constant seed makes a failing case come back on the next run with the same standard
    // library.
    std::mt19937 random(39);
    std::uniform_int_distribution<int> coordinate(0, 60), count(1, 5);
    struct Case
    {
        float tension;
        std::vector<PointF> knots;
    };
    std::vector<Case> cases;
    std::vector<std::string> arguments;
    for (int k = 0; k < 24; ++k)
    {
        // Odd cases are straight (tension 0) and even ones curved (0.5), twelve of each.
        Case c{k % 2 ? 0.0f : 0.5f, {}};
        const int n = count(random);
        for (int i = 0; i < n; ++i)
            c.knots.emplace_back(static_cast<float>(coordinate(random)),
                                 static_cast<float>(coordinate(random)));
        std::ostringstream arg;
        // The fixture's two connectors enclose the knots, so both sides route between the same
        // ends. One knot at (20, 7) with tension 0.5 gives "0.5;6,13;20,7;40,23".
        arg << c.tension << ";6,13";
        for (const PointF& p : c.knots)
            arg << ";" << p.X << "," << p.Y;
        arg << ";40,23";
        arguments.push_back(arg.str());
        cases.push_back(c);
    }
    const std::vector<OracleRoute> theirs = AskLibgdiplus(arguments);
    ASSERT_EQ(theirs.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k)
    {
        SCOPED_TRACE(arguments[k]);
        SetBends(cases[k].knots);
        CSchematicLink handle(link);
        // The cases share one link, and straightness stays with it from case to case. Toggling
        // without looking first would flip a link that already has the wanted form.
        if (handle.IsStraight() != (cases[k].tension == 0))
            handle.ToggleStraight();
        const std::vector<PointF> ours = handle.GetRoutePolyline(1.0f);
        // Every vertex of either polyline lies on the curve, and each polyline within the
        // flatness (1.0) of it; 0.01 leaves room for the two libraries' rounding of the curve
        // points in single precision.
        for (const PointF& p : ours)
            EXPECT_LE(DistanceToPolyline(p, theirs[k].points), 1.01f);
        for (const PointF& p : theirs[k].points)
            EXPECT_LE(DistanceToPolyline(p, ours), 1.01f);
        // The bounds hold theirs.
        const RectF b = handle.GetBounds(1.0f), o = theirs[k].bounds;
        EXPECT_LE(b.X, o.X + 1e-3f);
        EXPECT_LE(b.Y, o.Y + 1e-3f);
        EXPECT_GE(b.X + b.Width, o.X + o.Width - 1e-3f);
        EXPECT_GE(b.Y + b.Height, o.Y + o.Height - 1e-3f);
        // The knots are vertices, in order.
        size_t at = 0;
        for (const PointF& knot : handle.GetRoutePoints(1.0f))
        {
            // The index carries on from one knot to the next, which is what proves the order. It
            // stays on the vertex it found, so two equal neighbouring knots may share that vertex.
            while (at < ours.size() && !(ours[at] == knot))
                ++at;
            EXPECT_LT(at, ours.size()) << knot.X << "," << knot.Y;
        }
        // Scaled by the zoom.
        const std::vector<PointF> zoomed = handle.GetRoutePolyline(8.0f);
        // An equal count shows that the zoom scales the finished points and does not change how
        // finely the curve is divided. The last point is the target connector, (40 * 8, 23 * 8).
        ASSERT_EQ(zoomed.size(), ours.size());
        EXPECT_EQ(zoomed.back(), PointF(320, 184));
    }
}

TEST_F(LinkTest, SegmentHitsNeedTheFootOnTheSegmentAndAShortDistance)
{
    // At zoom 8 the straight route runs from (48, 104) to (320, 184).
    const CSchematicLink handle(link);
    struct Row
    {
        PointF p;
        float tolerance;
        int segment;
    };
    const PointF mid(184, 144);
    // A point 7.9 below the middle is about 7.6 from the sloping line and hits; 16 below is about
    // 15.4 and misses. (40, 104) is only about 2.3 from the extended line and (330, 187) nearly on
    // it, but their feet lie before the start and past the end. The start point itself, at t = 0,
    // counts as a hit.
    for (const Row& row :
         {Row{mid, 8, 0}, Row{PointF(184, 151.9f), 8, 0}, Row{PointF(184, 160), 8, -1},
          Row{PointF(40, 104), 8, -1}, Row{PointF(48, 104), 1, 0}, Row{PointF(330, 187), 8, -1}})
    {
        PointF foot;
        float t = -1;
        EXPECT_EQ(handle.HitTestSegment(row.p, row.tolerance, 8, &foot, &t), row.segment)
            << row.p.X << "," << row.p.Y;
    }
    PointF foot;
    float t = 0;
    ASSERT_EQ(handle.HitTestSegment(mid, 8, 8, &foot, &t), 0);
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    EXPECT_NEAR(foot.X, 184, 1e-3f);
    EXPECT_TRUE(handle.IsOnLink(mid, 8, 8, nullptr));
    EXPECT_EQ(handle.GetBounds(8), RectF(48, 104, 272, 80));
}

TEST_F(LinkTest, NewBendPointsGoWhereTheyLieAlongTheRoute)
{
    // Straight, so the route is the polyline through the knots.
    CSchematicLink handle(link);
    handle.ToggleStraight();
    SetBends({PointF(20, 13), PointF(30, 23)}); // A, then B
    struct Row
    {
        PointF click; // grid units, on the route
        int index;
    };
    // The index is that of the segment clicked: (13, 13) lies before A, (25, 18) halfway between A
    // and B, and (35, 23) between B and the target.
    for (const Row& row : {Row{PointF(13, 13), 0}, Row{PointF(25, 18), 1}, Row{PointF(35, 23), 2}})
    {
        // AddBendPoint leaves three points behind, so each row starts again from A and B;
        // otherwise the indices and the count would drift.
        SetBends({PointF(20, 13), PointF(30, 23)});
        EXPECT_EQ(handle.AddBendPoint(PointF(row.click.X * 8, row.click.Y * 8), 8), row.index);
        EXPECT_EQ(handle.GetBendPoints(1)[static_cast<size_t>(row.index)], row.click);
        EXPECT_EQ(link->m_pPoints->GetPointCount(), 3);
    }
    // More than one zoom away: nothing.
    EXPECT_EQ(handle.AddBendPoint(PointF(13 * 8, 15 * 8), 8), -1);
    EXPECT_EQ(link->m_pPoints->GetPointCount(), 3);
}

TEST_F(LinkTest, ShiftAndCtrlStraightenOnlyTheFirstBendPoint)
{
    const CSchematicLink handle(link);
    const PointF onRoute(184, 144);
    struct Row
    {
        ModifierKeys keys;
        bool existing;
        bool straight;
    };
    for (const Row& row :
         {Row{{true, true, false}, false, true}, Row{{true, false, false}, false, false},
          Row{{false, true, false}, false, false}, Row{{true, true, false}, true, false}})
    {
        SetBends(row.existing ? std::vector<PointF>{PointF(10, 14)} : std::vector<PointF>{});
        // The first row leaves the shared link straight. Clearing this flag makes it curved again,
        // so the later rows show what their own click does.
        link->m_flags &= static_cast<uint8_t>(~CLink::kFlagEndSentinel);
        viewtest::HeldKeys held(row.keys);
        const std::vector<PointF> route = handle.GetRoutePolyline(8);
        // With a bend point at (10, 14) the curve need not pass through onRoute, so the click uses
        // a vertex of the route itself, which is sure to be close enough.
        const PointF click = row.existing ? route[route.size() / 2 + 1] : onRoute;
        EXPECT_GE(handle.AddBendPoint(click, 8), 0);
        EXPECT_EQ(handle.IsStraight(), row.straight);
    }
}

TEST_F(LinkTest, BendPointEditingKeepsItsLimits)
{
    const CSchematicLink handle(link);
    SetBends({PointF(100, 100)});
    PointF at;
    // The hit area is a square and not a circle: (96, 96) is about 5.7 away yet hits with
    // tolerance 4. Its upper edge is left out, so x = 104 misses while x = 96 hits.
    EXPECT_EQ(handle.HitTestBendPoint(PointF(96, 96), 4, 1, &at), 0);
    EXPECT_EQ(at, PointF(100, 100));
    EXPECT_EQ(handle.HitTestBendPoint(PointF(104, 100), 4, 1, &at), -1);
    // The position is divided by the zoom and then clamped to 0 to 32767: -24 / 8 = -3 becomes 0,
    // and 8e5 / 8 = 100000 becomes 32767. The offset that follows is in grid units already.
    handle.MoveBendPoint(0, PointF(-24, 8e5f), 8);
    EXPECT_EQ(handle.GetBendPoints(1)[0], PointF(0, 32767));
    handle.OffsetBendPoints(3, -2);
    EXPECT_EQ(handle.GetBendPoints(1)[0], PointF(3, 32765));
    handle.DeleteBendPoint(0);
    EXPECT_FALSE(handle.HasBendPoints());
    EXPECT_EQ(handle.GetRoutePolyline(8).size(), 2u);
    // A link record holds at most 255 points: adding and setting stop there.
    std::vector<PointF> many(300, PointF(10, 10));
    SetBends(many);
    EXPECT_EQ(link->m_pPoints->GetPointCount(), CLinkPoints::kMaxPoints);
    SetBends({});
    EXPECT_FALSE(handle.HasBendPoints());
}

TEST_F(LinkTest, ThePulseSwingsBetweenSeventyAndAHundred)
{
    CSchematicLink handle(link);
    std::vector<int> seen;
    // The pulse is kept in the handle, so all steps must go through the same one. It climbs from 0
    // in tens, and only after first reaching 100 does it turn back at 70.
    for (int i = 0; i < 16; ++i)
    {
        handle.StepPulse();
        seen.push_back(handle.m_nPulse);
    }
    EXPECT_EQ(seen,
              (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 90, 80, 70, 80, 90, 100}));
}

TEST_F(LinkTest, EndsNameBothConnectors)
{
    const LinkEnds ends = CSchematicLink(link).GetEnds();
    EXPECT_EQ(ends.m_source, CSchematicItem(source));
    EXPECT_EQ(ends.m_nSourceIndex, 0);
    EXPECT_EQ(ends.m_nTargetIndex, 0);
    EXPECT_EQ(ends.GetSourceColour(), source->m_outputs[0]->GetTypeColour());
    // Ends that name no source still give a colour, so a caller can ask before Init.
    EXPECT_EQ(LinkEnds().GetSourceColour(), 0x80000000u);
    LinkEnds same;
    same.Init(CSchematicItem(source), 0, CSchematicItem(target), 0);
    EXPECT_TRUE(same.Equals(ends));
    EXPECT_EQ(ends.GetTargetConnectorCentre(8), PointF(320, 184));
}
