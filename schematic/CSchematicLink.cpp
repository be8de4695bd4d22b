// The link handle: identity, the route and its cache, hit tests, bend-point editing, pulse.
#include "schematic/CSchematicLink.h"

#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/GeometryGeneration.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "schematic/CLink.h"
#include "schematic/CLinkPoints.h"
#include "schematic/ModifierKeys.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// Flattening happens in grid units before any zoom, so one cached polyline serves every zoom; the
// allowed deviation grows with it, to about 4 pixels at zoom 4.
constexpr float kRouteFlatness = 1.0f;
// A thread's cache forgets everything beyond this many links (a schematic shows far fewer).
constexpr size_t kMaxCachedRoutes = 1 << 16;

// What a route is made from: the two ends in grid units, the tension and the bend points.
struct RouteSource
{
    // Kept only for comparison: RouteOf reuses a cached route as long as these values equal the
    // link's present ones.
    int sx = 0, sy = 0, tx = 0, ty = 0;
    float tension = 0;
    std::vector<int16_t> bends; // x0, y0, x1, y1, ...
};

// Holds no zoom: callers scale the polyline and the bounds themselves and must not write scaled
// values back.
struct CachedRoute
{
    RouteSource source;
    std::vector<PointF> polyline; // grid units
    RectF bounds;                 // of the spline, grid units
};

// The curvature is read from the settings on each call, so a new setting makes SourceMatches fail
// and the route is rebuilt without the cache being told.
float TensionOf(const CLink* link)
{
    return (link->m_flags & CLink::kFlagEndSentinel) ? 0.0f : GetAppSettings()->m_linkCurvature;
}

// Needs a link with both ends and a point list, which HasBends checks before RouteOf is called.
bool SourceMatches(const RouteSource& s, const CLink* link, float tension)
{
    const CLinkPoints* points = link->m_pPoints;
    const int n = points->GetPointCount();
    // The size test has to come before the loop, which indexes the stored bends by the link's
    // present point count. Tension is compared exactly because the stored value is a plain copy.
    if (s.sx != link->m_pOutput->GetAbsoluteX() || s.sy != link->m_pOutput->GetAbsoluteY() ||
        s.tx != link->m_pInput->GetAbsoluteX() || s.ty != link->m_pInput->GetAbsoluteY() ||
        s.tension != tension || s.bends.size() != 2 * static_cast<size_t>(n))
        return false;
    for (int i = 0; i < n; ++i)
        if (s.bends[2 * static_cast<size_t>(i)] != points->GetX(i) ||
            s.bends[2 * static_cast<size_t>(i) + 1] != points->GetY(i))
            return false;
    return true;
}

// Records the source in the same pass as the knots, overwriting an outdated entry in place. Two
// bend points give four knots: the output end, both bends and the input end.
void BuildRoute(CachedRoute& route, const CLink* link, float tension)
{
    RouteSource& s = route.source;
    s.sx = link->m_pOutput->GetAbsoluteX();
    s.sy = link->m_pOutput->GetAbsoluteY();
    s.tx = link->m_pInput->GetAbsoluteX();
    s.ty = link->m_pInput->GetAbsoluteY();
    s.tension = tension;
    const CLinkPoints* points = link->m_pPoints;
    const int n = points->GetPointCount();
    s.bends.resize(2 * static_cast<size_t>(n));
    std::vector<PointF> knots;
    knots.reserve(static_cast<size_t>(n) + 2);
    knots.emplace_back(static_cast<float>(s.sx), static_cast<float>(s.sy));
    for (int i = 0; i < n; ++i)
    {
        s.bends[2 * static_cast<size_t>(i)] = points->GetX(i);
        s.bends[2 * static_cast<size_t>(i) + 1] = points->GetY(i);
        knots.emplace_back(static_cast<float>(points->GetX(i)),
                           static_cast<float>(points->GetY(i)));
    }
    knots.emplace_back(static_cast<float>(s.tx), static_cast<float>(s.ty));
    Gdiplus::GraphicsPath path;
    path.AddCurve(knots.data(), static_cast<int>(knots.size()), tension);
    // The bounds are taken before Flatten replaces the curve by line segments, so they belong to
    // the spline, as the early exit in HitTestSegment expects.
    path.GetBounds(&route.bounds);
    path.Flatten(nullptr, kRouteFlatness);
    route.polyline = path.Points();
}

// The cached route of a link with both ends and bend points, made again when what it was
// made from changed. The reference holds until the next call on the same thread.
const CachedRoute& RouteOf(const CLink* link)
{
    // The key is only an address and is not followed from the cache. If a new link gets the
    // address of a deleted one, comparing the source values decides whether the old entry still
    // fits. Each thread has its own map, so no lock is needed.
    thread_local std::unordered_map<const CLink*, CachedRoute> cache;
    const float tension = TensionOf(link);
    auto found = cache.find(link);
    if (found != cache.end() && SourceMatches(found->second.source, link, tension))
        return found->second;
    // Only a new link can make the cache grow, so an outdated entry is rebuilt even at the limit.
    // Clearing ends every reference handed out earlier on this thread.
    if (found == cache.end() && cache.size() >= kMaxCachedRoutes)
        cache.clear();
    CachedRoute& route = cache[link];
    BuildRoute(route, link, tension);
    return route;
}

bool HasBoth(const CLink* link)
{
    return link && link->m_pInput && link->m_pOutput;
}

// The gate for RouteOf. An empty list counts as no bends, so the link is then treated as one
// straight segment.
bool HasBends(const CLink* link)
{
    return HasBoth(link) && link->m_pPoints && link->m_pPoints->GetPointCount() > 0;
}

PointF Scaled(PointF p, float zoom)
{
    return PointF(p.X * zoom, p.Y * zoom);
}

// A view coordinate as a stored grid value: (v / zoom + 0.5) truncated, kept in lo..hi.
int16_t GridValue(float v, float zoom, int lo, int hi)
{
    // At zoom 2, 37 gives 18.5 + 0.5 = 19, while 36.9 gives 18.95 and is stored as 18.
    const double g = std::trunc(double(v) / zoom + 0.5);
    // The negated comparison also sends a NaN to lo; it would otherwise reach the cast, whose
    // result is undefined for it.
    if (!(g >= lo))
        return static_cast<int16_t>(lo);
    return static_cast<int16_t>(g > hi ? hi : g);
}

// The segment test on A-B; true when it passes, with the parameter and the foot point.
bool SegmentPasses(PointF a, PointF b, PointF p, float tolerance, float* t, PointF* foot)
{
    const float dx = b.X - a.X, dy = b.Y - a.Y;
    const float l = dx * dx + dy * dy;
    // l is the squared length. A segment of zero length is skipped here, before the divisions by l
    // and its root.
    if (!(l > 0))
        return false;
    // u is where the perpendicular from p meets the line, 0 at A and 1 at B. For A (0,0), B (10,0)
    // and p (4,3), u = 40 / 100 = 0.4, the distance is 30 / 10 = 3 and the foot (4,0). A tolerance
    // of 3 fails, since the comparison below is strict.
    const float u = ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / l;
    // A point past either end fails however near the end it lies.
    if (u < 0 || u > 1)
        return false;
    const float distance = std::fabs((a.Y - p.Y) * dx - (a.X - p.X) * dy) / std::sqrt(l);
    if (!(distance < tolerance))
        return false;
    *t = u;
    *foot = PointF(a.X + u * dx, a.Y + u * dy);
    return true;
}
} // namespace

// ---- LinkEnds ----

void LinkEnds::Init(const CSchematicItem& source, int sourceIndex, const CSchematicItem& target,
                    int targetIndex)
{
    m_source = source;
    m_nSourceIndex = sourceIndex;
    m_target = target;
    m_nTargetIndex = targetIndex;
}

bool LinkEnds::Equals(const LinkEnds& other) const
{
    return m_source == other.m_source && m_target == other.m_target &&
           m_nSourceIndex == other.m_nSourceIndex && m_nTargetIndex == other.m_nTargetIndex;
}

Gdiplus::ARGB LinkEnds::GetSourceColour() const
{
    const CInstOutput* out = m_source.OutputAt(m_nSourceIndex);
    return out ? out->GetTypeColour() : 0x80000000u;
}

PointF LinkEnds::GetSourceConnectorCentre(float zoom) const
{
    return m_source.GetConnectorCentre(m_nSourceIndex, zoom);
}

PointF LinkEnds::GetTargetConnectorCentre(float zoom) const
{
    return m_target.GetConnectorCentre(m_nTargetIndex, zoom);
}

// ---- identity ----

LinkEnds CSchematicLink::GetEnds() const
{
    LinkEnds ends;
    // A link lacking either end gives default ends with both indices -1, not a half-filled pair.
    if (!HasBoth(m_pLink))
        return ends;
    const CSchematicItem source(m_pLink->m_pOutput->m_pOwner);
    // Combined indices count the inputs first, then the outputs: output 1 of an item with 3 inputs
    // becomes 4. The target is an input, so its index needs no shift.
    ends.Init(source, m_pLink->m_pOutput->m_index + source.GetInputCount(),
              CSchematicItem(m_pLink->m_pInput->m_pOwner), m_pLink->m_pInput->m_index);
    return ends;
}

void CSchematicLink::GetItems(CSchematicItem* source, CSchematicItem* target) const
{
    *source = GetSourceItem();
    *target = GetTargetItem();
}

CSchematicItem CSchematicLink::GetSourceItem() const
{
    return CSchematicItem(m_pLink && m_pLink->m_pOutput ? m_pLink->m_pOutput->m_pOwner : nullptr);
}

CSchematicItem CSchematicLink::GetTargetItem() const
{
    return CSchematicItem(m_pLink && m_pLink->m_pInput ? m_pLink->m_pInput->m_pOwner : nullptr);
}

int CSchematicLink::GetSourceType() const
{
    return m_pLink && m_pLink->m_pOutput ? m_pLink->m_pOutput->GetType() : 0;
}

int CSchematicLink::GetTargetType() const
{
    return m_pLink && m_pLink->m_pInput ? m_pLink->m_pInput->GetType() : 0;
}

int CSchematicLink::GetOutputLinkPosition() const
{
    return m_pLink ? m_pLink->m_outputOrder : -1;
}

int CSchematicLink::GetInputLinkPosition() const
{
    return m_pLink ? m_pLink->m_inputOrder : -1;
}

// ---- route geometry ----

PointF CSchematicLink::GetSourcePoint(float zoom) const
{
    // A missing end answers the origin, so a caller that must tell the two apart has to check the
    // link first.
    if (!m_pLink || !m_pLink->m_pOutput)
        return PointF();
    return PointF(static_cast<float>(m_pLink->m_pOutput->GetAbsoluteX()) * zoom,
                  static_cast<float>(m_pLink->m_pOutput->GetAbsoluteY()) * zoom);
}

PointF CSchematicLink::GetTargetPoint(float zoom) const
{
    if (!m_pLink || !m_pLink->m_pInput)
        return PointF();
    return PointF(static_cast<float>(m_pLink->m_pInput->GetAbsoluteX()) * zoom,
                  static_cast<float>(m_pLink->m_pInput->GetAbsoluteY()) * zoom);
}

bool CSchematicLink::HasBendPoints() const
{
    // Tests for the list, not its count. DeleteBendPoint and SetBendPoints delete the list when no
    // point is left, so that the two agree.
    return m_pLink && m_pLink->m_pPoints;
}

std::vector<PointF> CSchematicLink::GetBendPoints(float zoom) const
{
    std::vector<PointF> points;
    if (!HasBendPoints())
        return points;
    const CLinkPoints* list = m_pLink->m_pPoints;
    for (int i = 0; i < list->GetPointCount(); ++i)
        points.emplace_back(static_cast<float>(list->GetX(i)) * zoom,
                            static_cast<float>(list->GetY(i)) * zoom);
    return points;
}

std::vector<PointF> CSchematicLink::GetRoutePoints(float zoom) const
{
    // These are the knots of the route, not the flattened curve: at least two points, even without
    // bends.
    std::vector<PointF> points{GetSourcePoint(zoom)};
    const std::vector<PointF> bends = GetBendPoints(zoom);
    points.insert(points.end(), bends.begin(), bends.end());
    points.push_back(GetTargetPoint(zoom));
    return points;
}

std::vector<PointF> CSchematicLink::GetRoutePolyline(float zoom) const
{
    if (!HasBends(m_pLink))
        return {GetSourcePoint(zoom), GetTargetPoint(zoom)};
    // Must be a copy: scaling through a reference would alter the cached grid-unit polyline.
    std::vector<PointF> points = RouteOf(m_pLink).polyline;
    for (PointF& p : points)
        p = Scaled(p, zoom);
    return points;
}

RectF CSchematicLink::GetBounds(float zoom) const
{
    if (HasBends(m_pLink))
    {
        const RectF& b = RouteOf(m_pLink).bounds;
        return RectF(b.X * zoom, b.Y * zoom, b.Width * zoom, b.Height * zoom);
    }
    const PointF s = GetSourcePoint(zoom), t = GetTargetPoint(zoom);
    // A level or upright straight link gives a box of zero height or width.
    return RectF(std::min(s.X, t.X), std::min(s.Y, t.Y), std::fabs(t.X - s.X),
                 std::fabs(t.Y - s.Y));
}

bool CSchematicLink::IsStraight() const
{
    return m_pLink && (m_pLink->m_flags & CLink::kFlagEndSentinel);
}

void CSchematicLink::ToggleStraight() const
{
    if (!m_pLink)
        return;
    // The cached route needs no reset, since RouteOf compares the tension that this flag selects.
    m_pLink->m_flags ^= CLink::kFlagEndSentinel;
    GeometryGeneration::Note();
}

bool CSchematicLink::IsInTriggerLoop() const
{
    // TriggerHop and GuardedPull maintain these flags by call depth as triggers and pulls run, so
    // the answer reflects what has run, not an analysis of the schematic.
    return m_pLink && (m_pLink->m_flags & (CLink::kFlagTriggerLimit | CLink::kFlagPullLimit));
}

// ---- hit tests ----

int CSchematicLink::HitTestSegment(PointF p, float tolerance, float zoom, PointF* foot,
                                   float* parameter) const
{
    PointF footPoint;
    float t = 0;
    int hit = -1;
    if (HasBends(m_pLink))
    {
        const CachedRoute& route = RouteOf(m_pLink);
        // The spline's bounds hold every vertex of its polyline, so a point farther than the
        // tolerance outside them passes no segment.
        const RectF& b = route.bounds;
        // The inclusive comparisons agree with the strict one in SegmentPasses: a point exactly
        // the tolerance away cannot pass. The tolerance is in view pixels, so it is not scaled.
        if (p.X <= b.X * zoom - tolerance || p.Y <= b.Y * zoom - tolerance ||
            p.X >= (b.X + b.Width) * zoom + tolerance || p.Y >= (b.Y + b.Height) * zoom + tolerance)
            return -1;
        const std::vector<PointF>& grid = route.polyline;
        // The first passing segment in route order wins, not the nearest. Writing i + 1 < size
        // also copes with an empty polyline, where size - 1 would wrap.
        for (size_t i = 0; i + 1 < grid.size(); ++i)
            if (SegmentPasses(Scaled(grid[i], zoom), Scaled(grid[i + 1], zoom), p, tolerance, &t,
                              &footPoint))
            {
                hit = static_cast<int>(i);
                break;
            }
    }
    else if (HasBoth(m_pLink) && SegmentPasses(GetSourcePoint(zoom), GetTargetPoint(zoom), p,
                                               tolerance, &t, &footPoint))
        hit = 0;
    if (hit >= 0)
    {
        // Both results are written only on a hit, and either pointer may be null.
        if (foot)
            *foot = footPoint;
        if (parameter)
            *parameter = t;
    }
    return hit;
}

bool CSchematicLink::IsOnLink(PointF p, float tolerance, float zoom, PointF* foot) const
{
    return HitTestSegment(p, tolerance, zoom, foot, nullptr) != -1;
}

int CSchematicLink::HitTestBendPoint(PointF p, float tolerance, float zoom, PointF* position) const
{
    if (!HasBendPoints())
        return -1;
    const CLinkPoints* list = m_pLink->m_pPoints;
    for (int i = 0; i < list->GetPointCount(); ++i)
    {
        const float px = static_cast<float>(list->GetX(i)) * zoom;
        const float py = static_cast<float>(list->GetY(i)) * zoom;
        // The box is half-open: a bend at view x 20 with tolerance 4 takes 16 up to, but not
        // including, 24. Where boxes overlap, the lowest index wins.
        if (px - tolerance <= p.X && p.X < px + tolerance && py - tolerance <= p.Y &&
            p.Y < py + tolerance)
        {
            if (position)
                *position = PointF(px, py);
            return i;
        }
    }
    return -1;
}

// ---- bend points ----

int CSchematicLink::AddBendPoint(PointF p, float zoom) const
{
    float t = 0;
    PointF foot;
    if (!HasBoth(m_pLink) || !(zoom > 0))
        return -1;
    // Passing the zoom as tolerance means one grid unit, measured in view pixels.
    const int s = HitTestSegment(p, zoom, zoom, &foot, &t);
    if (s < 0)
        return -1;
    if (m_pLink->m_pPoints && m_pLink->m_pPoints->GetPointCount() >= CLinkPoints::kMaxPoints)
        return -1;
    const int16_t x = GridValue(p.X, zoom, 0, 32767), y = GridValue(p.Y, zoom, 0, 32767);
    // Made only after every refusal above, so a rejected click leaves no empty list behind.
    if (!m_pLink->m_pPoints)
        m_pLink->m_pPoints = new CLinkPoints;
    CLinkPoints* list = m_pLink->m_pPoints;
    const int count = list->GetPointCount();
    for (int i = 0; i < count; ++i)
    {
        const PointF bend(static_cast<float>(list->GetX(i)) * zoom,
                          static_cast<float>(list->GetY(i)) * zoom);
        float ti = 0;
        PointF fi;
        // Bend points are vertices of the polyline, so the same test gives each one's (segment,
        // parameter) position to compare with the click's. A click on segment 5 with bends found
        // on segments 3 and 9 passes the first and is inserted at index 1. A bend answering -1 is
        // passed over.
        const int si = HitTestSegment(bend, 1.0f, zoom, &fi, &ti);
        if (s < si || (s == si && t < ti))
        {
            list->InsertPoint(i, x, y);
            return i;
        }
    }
    list->AddPoint(x, y);
    // Only the link's first bend point looks at the keys: with Shift and Control held, the link
    // becomes straight as well.
    if (list->GetPointCount() == 1)
    {
        const ModifierKeys keys = ReadModifierKeys();
        if (keys.shift && keys.control)
            m_pLink->m_flags |= CLink::kFlagEndSentinel;
    }
    // The count from before the append is the index of the new point.
    return count;
}

void CSchematicLink::MoveBendPoint(int i, PointF p, float zoom) const
{
    if (!HasBendPoints() || i < 0 || i >= m_pLink->m_pPoints->GetPointCount() || !(zoom > 0))
        return;
    // Clamped as in AddBendPoint, so a drag past the left or top edge stops at 0.
    m_pLink->m_pPoints->SetPoint(i, GridValue(p.X, zoom, 0, 32767), GridValue(p.Y, zoom, 0, 32767));
}

void CSchematicLink::DeleteBendPoint(int i) const
{
    if (!HasBendPoints() || i < 0 || i >= m_pLink->m_pPoints->GetPointCount())
        return;
    m_pLink->m_pPoints->RemovePoint(i);
    // Deleting the list with its last point makes HasBendPoints answer false again.
    if (m_pLink->m_pPoints->GetPointCount() == 0)
    {
        delete m_pLink->m_pPoints;
        m_pLink->m_pPoints = nullptr;
    }
}

void CSchematicLink::OffsetBendPoints(int dx, int dy) const
{
    // The offsets are whole grid units, so no zoom is applied.
    if (HasBendPoints())
        m_pLink->m_pPoints->Offset(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
}

void CSchematicLink::SetBendPoints(const std::vector<PointF>& points, float zoom) const
{
    if (!m_pLink)
        return;
    // A zoom that is zero, negative or NaN removes the bend points too, just as an empty vector
    // does.
    if (points.empty() || !(zoom > 0))
    {
        delete m_pLink->m_pPoints;
        m_pLink->m_pPoints = nullptr;
        GeometryGeneration::Note();
        return;
    }
    if (!m_pLink->m_pPoints)
        m_pLink->m_pPoints = new CLinkPoints;
    m_pLink->m_pPoints->Clear();
    // Stops at the first point the list refuses: of 300 points the first 255 stay. Negative
    // coordinates are kept here, unlike in AddBendPoint.
    for (const PointF& p : points)
        if (!m_pLink->m_pPoints->AddPoint(GridValue(p.X, zoom, -32768, 32767),
                                          GridValue(p.Y, zoom, -32768, 32767)))
            break;
}

// ---- drawing and highlight ----

void CSchematicLink::DrawTranslated(Gdiplus::Graphics* g, PointF offset, float zoom,
                                    bool useAlternativeEnd, PointF alternativeEnd) const
{
    if (!m_pLink || !g)
        return;
    // Shifts the drawing so that view position offset lands at the origin. The opposite shift
    // after Draw is needed because the caller goes on using the same Graphics.
    g->TranslateTransform(-offset.X, -offset.Y);
    m_pLink->Draw(g, zoom, useAlternativeEnd, &alternativeEnd, m_nPulse);
    g->TranslateTransform(offset.X, offset.Y);
}

void CSchematicLink::StepPulse()
{
    // From 0 the pulse climbs to 100, then swings between 100 and 70: 90, 100, 90, 80, 70, 80. The
    // direction changes after the step, so both turning values are reached.
    m_nPulse += m_bPulseUp ? 10 : -10;
    if (m_nPulse >= 100)
        m_bPulseUp = false;
    else if (m_nPulse <= 70)
        m_bPulseUp = true;
}
