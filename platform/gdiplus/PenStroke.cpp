// Stroking a path with a pen over Cairo: widths, dashes, joins and the pen's caps.
//
// Cairo has one cap setting for every end of a stroke. When the pen's start, end and dash
// caps all agree with one of Cairo's (flat, square, round), Cairo strokes the path itself.
// Otherwise the figures are flattened and the stroke is built here: the line and its dashes
// are stroked with flat ends, and every cap is a filled shape at its end, turned along the
// figure's end direction (from the path's own points, so a curve's end tangent is exact).
// All of it is drawn as coverage into an alpha group that then masks the pen's paint once,
// so where a cap overlaps the line a translucent pen is not painted twice.
//
// Cap shapes, in pen widths, with y pointing out of the line and x across it:
//   Square   x -0.5..0.5, y -0.5..0.5       Round     circle of radius 0.5
//   Triangle base across the end point, tip at y 0.5
//   SquareAnchor x, y -1..1                  RoundAnchor circle of radius 1
//   DiamondAnchor corners at (0, +-1), (+-1, 0)
//   ArrowAnchor tip (0, 0), base corners (+-1, -2); the line stops one width short of the
//   tip, where the arrow is as wide as the line, so no corner of it shows past the sides.
// Shapes reach back over the line's end so that antialiased edges do not leave a seam.
// A custom cap (CustomLineCap.h) is drawn in the same frame scaled by its width scale; the
// line stops its base inset short and gets its base cap there.
#include "platform/gdiplus/detail/CairoBridge.h"

#include "platform/gdiplus/CustomLineCap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Gdiplus::detail
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
// Beyond this many dashes in a stroke the pattern is too fine to see (and would take too long
// to draw): the stroke is solid.
constexpr double kMaxDashes = 100000;

struct Vec
{
    double x = 0, y = 0;
};
Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, double k)
{
    return {a.x * k, a.y * k};
}
double Norm(Vec a)
{
    return std::hypot(a.x, a.y);
}
Vec ToVec(PointF p)
{
    return {p.X, p.Y};
}

// How a set of figures is stroked: the pen's settings, or those of a custom cap's stroke.
struct StrokeStyle
{
    double width = 1;
    LineCap startCap = LineCapFlat;
    LineCap endCap = LineCapFlat;
    const CustomLineCap* customStart = nullptr;
    const CustomLineCap* customEnd = nullptr;
    LineCap dashCap = LineCapFlat; // as the cap of that shape
    std::vector<double> dashes;    // absolute lengths, an even count; empty when solid
    double dashOffset = 0;
    LineJoin join = LineJoinMiter;
    double miterLimit = 10;
};

// The Cairo cap that draws this cap exactly, if there is one.
bool CairoCapFor(LineCap cap, const CustomLineCap* custom, cairo_line_cap_t* out)
{
    switch (cap)
    {
    case LineCapSquare:
        *out = CAIRO_LINE_CAP_SQUARE;
        return true;
    case LineCapRound:
        *out = CAIRO_LINE_CAP_ROUND;
        return true;
    case LineCapTriangle:
    case LineCapSquareAnchor:
    case LineCapRoundAnchor:
    case LineCapDiamondAnchor:
    case LineCapArrowAnchor:
        return false;
    default:
        *out = CAIRO_LINE_CAP_BUTT;
        return !custom; // flat, no anchor, unknown values
    }
}

// The one Cairo cap for the whole stroke, when Cairo can draw every end itself.
bool OneCairoCap(const StrokeStyle& s, cairo_line_cap_t* out)
{
    cairo_line_cap_t a, b, d;
    if (!CairoCapFor(s.startCap, s.customStart, &a) || !CairoCapFor(s.endCap, s.customEnd, &b) ||
        a != b)
        return false;
    if (!s.dashes.empty() && (!CairoCapFor(s.dashCap, nullptr, &d) || d != a))
        return false;
    *out = a;
    return true;
}

void SetJoin(cairo_t* cr, const StrokeStyle& s)
{
    switch (s.join)
    {
    case LineJoinBevel:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
        break;
    case LineJoinRound:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        break;
    default:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        break;
    }
    cairo_set_miter_limit(cr, s.miterLimit);
}

// The frame of a cap: origin at the end point, y out of the line, x across it, one unit
// being `unit` long.
struct CapFrame
{
    Vec origin, out;
    double unit;
    Vec At(double x, double y) const
    {
        Vec across{out.y, -out.x};
        return origin + across * (x * unit) + out * (y * unit);
    }
    Matrix AsMatrix() const
    {
        return Matrix(REAL(out.y * unit), REAL(-out.x * unit), REAL(out.x * unit),
                      REAL(out.y * unit), REAL(origin.x), REAL(origin.y));
    }
};

void FillPolygon(cairo_t* cr, const CapFrame& f, std::initializer_list<Vec> pts)
{
    bool first = true;
    for (Vec p : pts)
    {
        Vec q = f.At(p.x, p.y);
        if (first)
            cairo_move_to(cr, q.x, q.y);
        else
            cairo_line_to(cr, q.x, q.y);
        first = false;
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

void FillCircle(cairo_t* cr, const CapFrame& f, double radius)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, f.origin.x, f.origin.y, radius * f.unit, 0, 2 * kPi);
    cairo_fill(cr);
}

// Fills a built-in cap's shape (width units, see the file comment).
void FillBuiltInCap(cairo_t* cr, LineCap cap, const CapFrame& f)
{
    switch (cap)
    {
    case LineCapSquare:
        FillPolygon(cr, f, {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}});
        break;
    case LineCapRound:
        FillCircle(cr, f, 0.5);
        break;
    case LineCapTriangle:
        FillPolygon(cr, f, {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0}, {0, 0.5}, {-0.5, 0}});
        break;
    case LineCapSquareAnchor:
        FillPolygon(cr, f, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
        break;
    case LineCapRoundAnchor:
        FillCircle(cr, f, 1);
        break;
    case LineCapDiamondAnchor:
        FillPolygon(cr, f, {{0, 1}, {1, 0}, {0, -1}, {-1, 0}});
        break;
    case LineCapArrowAnchor:
        FillPolygon(cr, f, {{0, 0}, {1, -2}, {-1, -2}});
        break;
    default:
        break; // flat, no anchor
    }
}

// How far the line stops short of its end under this cap.
double CapInset(LineCap cap, const CustomLineCap* custom, double width)
{
    if (custom)
        return std::max(0.0, double(custom->GetBaseInset())) * width * custom->GetWidthScale();
    return cap == LineCapArrowAnchor ? width : 0.0;
}

// A figure as a polyline measured by length along it.
class Polyline
{
  public:
    Polyline(const std::vector<PointF>& points, bool closed)
    {
        for (PointF p : points)
            Add(ToVec(p));
        if (closed && !m_pts.empty())
            Add(m_pts.front());
    }
    double Length() const { return m_at.empty() ? 0 : m_at.back(); }
    Vec PointAt(double s) const
    {
        size_t i = Segment(s);
        double t = (s - m_at[i]) / (m_at[i + 1] - m_at[i]);
        return m_pts[i] + (m_pts[i + 1] - m_pts[i]) * t;
    }
    Vec DirectionAt(double s) const
    {
        size_t i = Segment(s);
        Vec d = m_pts[i + 1] - m_pts[i];
        return d * (1 / Norm(d));
    }
    // Adds the stretch from a to b (a < b) to the path, starting a new subpath unless it
    // continues the previous stretch.
    void AppendStretch(cairo_t* cr, double a, double b, bool continues) const
    {
        Vec p = PointAt(a);
        if (continues)
            cairo_line_to(cr, p.x, p.y);
        else
            cairo_move_to(cr, p.x, p.y);
        for (size_t i = 0; i < m_pts.size(); ++i)
            if (m_at[i] > a && m_at[i] < b)
                cairo_line_to(cr, m_pts[i].x, m_pts[i].y);
        Vec q = PointAt(b);
        cairo_line_to(cr, q.x, q.y);
    }

  private:
    void Add(Vec p)
    {
        if (!m_pts.empty() && p.x == m_pts.back().x && p.y == m_pts.back().y)
            return;
        m_at.push_back(m_pts.empty() ? 0 : m_at.back() + Norm(p - m_pts.back()));
        m_pts.push_back(p);
    }
    // The segment holding s (the last one for s at the end). Needs two points.
    size_t Segment(double s) const
    {
        size_t i = size_t(std::upper_bound(m_at.begin(), m_at.end(), s) - m_at.begin());
        return std::clamp<size_t>(i, 1, m_pts.size() - 1) - 1;
    }

    std::vector<Vec> m_pts;
    std::vector<double> m_at;
};

// The dashes of a figure of length L, as [start, end] stretches.
std::vector<std::pair<double, double>> DashStretches(const StrokeStyle& s, double length)
{
    double period = 0;
    for (double d : s.dashes)
        period += d;
    if (s.dashes.empty() || !(period > 0))
        return {{0.0, length}};
    double pos = -std::fmod(s.dashOffset, period);
    if (pos > 0)
        pos -= period;
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; pos < length; i = (i + 1) % s.dashes.size())
    {
        double end = pos + s.dashes[i];
        if (i % 2 == 0 && end > 0)
            out.emplace_back(std::max(pos, 0.0), std::min(end, length));
        pos = end;
    }
    return out;
}

// Where an open figure ends and which way its ends point, from the path's own points.
struct FigureEnds
{
    size_t begin = 0, end = 0; // its points in the path
    Vec first, startOut, last, endOut;
    bool hasDirection = false;
};

std::vector<FigureEnds> EndsOfFigures(const GraphicsPath& path)
{
    const auto& pts = path.Points();
    const auto& types = path.Types();
    std::vector<FigureEnds> out;
    size_t begin = 0;
    for (size_t i = 1; i <= pts.size(); ++i)
    {
        if (i < pts.size() && (types[i] & PathPointTypePathTypeMask) != PathPointTypeStart)
            continue;
        FigureEnds f;
        f.begin = begin;
        f.end = i;
        f.first = ToVec(pts[begin]);
        f.last = ToVec(pts[i - 1]);
        for (size_t j = begin + 1; j < i && !f.hasDirection; ++j)
            if (pts[j] != pts[begin])
            {
                Vec d = f.first - ToVec(pts[j]);
                f.startOut = d * (1 / Norm(d));
                f.hasDirection = true;
            }
        for (size_t j = i - 1; j-- > begin && f.hasDirection;)
            if (pts[j] != pts[i - 1])
            {
                Vec d = f.last - ToVec(pts[j]);
                f.endOut = d * (1 / Norm(d));
                break;
            }
        out.push_back(f);
        begin = i;
    }
    return out;
}

// At least the length of the path's figures: the steps between its points, control points
// included, and each closed figure's closing step.
double OutlineLength(const GraphicsPath& path)
{
    const auto& pts = path.Points();
    const auto& types = path.Types();
    double length = 0;
    size_t start = 0;
    for (size_t i = 0; i < pts.size(); ++i)
    {
        if ((types[i] & PathPointTypePathTypeMask) == PathPointTypeStart)
            start = i;
        else if (i > 0)
            length += Norm(ToVec(pts[i]) - ToVec(pts[i - 1]));
        if (types[i] & PathPointTypeCloseSubpath)
            length += Norm(ToVec(pts[start]) - ToVec(pts[i]));
    }
    return length;
}

void DrawCoverage(cairo_t* cr, const GraphicsPath& path, const StrokeStyle& style,
                  double tolerance);

// Whether a stroke of the path joins segments: a figure of more than one segment (curves
// included) or a closed one.
bool HasJoins(const GraphicsPath& path)
{
    const auto& types = path.Types();
    size_t points = 0;
    for (size_t i = 0; i < types.size(); ++i)
    {
        points = (types[i] & PathPointTypePathTypeMask) == PathPointTypeStart ? 1 : points + 1;
        if (points > 2 || (types[i] & PathPointTypeCloseSubpath))
            return true;
    }
    return false;
}

// Draws the cap at one end of an open figure: the custom cap's shape, else the built-in one.
void DrawCap(cairo_t* cr, LineCap cap, const CustomLineCap* custom, Vec at, Vec out,
             const StrokeStyle& style, double tolerance)
{
    if (!custom)
    {
        FillBuiltInCap(cr, cap, CapFrame{at, out, style.width});
        return;
    }
    CapFrame frame{at, out, style.width * custom->GetWidthScale()};
    Matrix m = frame.AsMatrix();
    if (const GraphicsPath* fill = custom->FillPath())
    {
        std::unique_ptr<GraphicsPath> shape(fill->Clone());
        shape->Transform(&m);
        AppendPath(cr, *shape);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    }
    else if (const GraphicsPath* stroke = custom->StrokePath())
    {
        std::unique_ptr<GraphicsPath> shape(stroke->Clone());
        shape->Transform(&m);
        StrokeStyle capStyle;
        capStyle.width = style.width;
        custom->GetStrokeCaps(&capStyle.startCap, &capStyle.endCap);
        capStyle.join = custom->GetStrokeJoin();
        DrawCoverage(cr, *shape, capStyle, tolerance);
    }
    // The line's own end, where the inset left it.
    double inset = CapInset(cap, custom, style.width);
    FillBuiltInCap(cr, custom->GetBaseCap(), CapFrame{at - out * inset, out, style.width});
}

// Strokes the figures with flat ends and fills every cap, into cr's current target with its
// current source (the coverage group).
void DrawCoverage(cairo_t* cr, const GraphicsPath& path, const StrokeStyle& style, double tolerance)
{
    std::vector<GraphicsPath::Polygon> polygons = path.Flattened(nullptr, REAL(tolerance));
    std::vector<FigureEnds> ends = EndsOfFigures(path);
    struct DashEnd
    {
        Vec at, out;
    };
    std::vector<DashEnd> dashEnds;
    std::vector<size_t> capped; // the open figures, which get the start and end caps
    cairo_new_path(cr);
    for (size_t k = 0; k < polygons.size() && k < ends.size(); ++k)
    {
        const GraphicsPath::Polygon& poly = polygons[k];
        Polyline line(poly.points, poly.closed);
        double length = line.Length();
        // A figure of one point has no direction to draw along (nor one of unusable points).
        if (!ends[k].hasDirection || !(length > 0) || !std::isfinite(length))
            continue;
        if (!poly.closed)
            capped.push_back(k);
        double from = 0, to = length;
        if (!poly.closed)
        {
            from = CapInset(style.startCap, style.customStart, style.width);
            to = length - CapInset(style.endCap, style.customEnd, style.width);
        }
        std::vector<std::pair<double, double>> dashes = DashStretches(style, length);
        if (poly.closed && dashes.size() == 1 && dashes[0].first == 0 && dashes[0].second == length)
        {
            // A solid closed figure: its own outline, curves and all, joined all round.
            AppendPath(cr, path, ends[k].begin, ends[k].end);
            continue;
        }
        // A dash across the closing point of a closed figure is one dash.
        bool wraps = poly.closed && dashes.size() > 1 && dashes.front().first == 0 &&
                     dashes.back().second == length;
        for (size_t i = wraps ? 1 : 0; i < dashes.size(); ++i)
        {
            double a = std::max(dashes[i].first, from), b = std::min(dashes[i].second, to);
            if (!(b > a))
                continue;
            line.AppendStretch(cr, a, b, false);
            double end = b;
            if (wraps && i + 1 == dashes.size())
            {
                end = dashes.front().second;
                line.AppendStretch(cr, 0, end, true);
            }
            // Every end of a dash gets the dash cap, except the figure's own ends.
            if (poly.closed || a > from)
                dashEnds.push_back({line.PointAt(a), line.DirectionAt(a) * -1});
            if (poly.closed || b < to)
                dashEnds.push_back({line.PointAt(end), line.DirectionAt(end)});
        }
    }
    cairo_set_line_width(cr, style.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    SetJoin(cr, style);
    cairo_stroke(cr);
    for (const DashEnd& e : dashEnds)
        FillBuiltInCap(cr, style.dashCap, CapFrame{e.at, e.out, style.width});
    for (size_t k : capped)
    {
        DrawCap(cr, style.startCap, style.customStart, ends[k].first, ends[k].startOut, style,
                tolerance);
        DrawCap(cr, style.endCap, style.customEnd, ends[k].last, ends[k].endOut, style, tolerance);
    }
}
} // namespace

void StrokeWithPen(cairo_t* cr, const Pen& pen, const GraphicsPath& path, double width,
                   double tolerance, cairo_pattern_t* paint)
{
    StrokeStyle style;
    style.width = width;
    style.startCap = pen.GetStartCap();
    style.endCap = pen.GetEndCap();
    style.customStart = pen.CustomStartCap();
    style.customEnd = pen.CustomEndCap();
    style.dashCap = pen.GetDashCap() == DashCapRound      ? LineCapRound
                    : pen.GetDashCap() == DashCapTriangle ? LineCapTriangle
                                                          : LineCapFlat;
    for (REAL v : pen.DashLengths())
        style.dashes.push_back(v * width);
    if (style.dashes.size() % 2)
        style.dashes.insert(style.dashes.end(), style.dashes.begin(), style.dashes.end());
    style.dashOffset = pen.GetDashOffset() * width;
    style.join = pen.GetLineJoin();
    style.miterLimit = pen.GetMiterLimit();

    cairo_line_cap_t cap;
    if (OneCairoCap(style, &cap))
    {
        cairo_set_line_width(cr, width);
        if (!style.dashes.empty())
            cairo_set_dash(cr, style.dashes.data(), int(style.dashes.size()), style.dashOffset);
        cairo_set_line_cap(cr, cap);
        SetJoin(cr, style);
        cairo_set_source(cr, paint);
        AppendPath(cr, path);
        cairo_stroke(cr);
        return;
    }
    if (!style.dashes.empty())
    {
        // (Cairo draws dashes too fine to see as a lighter solid line itself.)
        double period = 0;
        for (double d : style.dashes)
            period += d;
        if (!(OutlineLength(path) / period * double(style.dashes.size()) <= kMaxDashes))
            style.dashes.clear();
    }
    // Without custom caps (whose size is the cap's own) the stroke stays within its path's box
    // grown by a few pen widths (the standard caps reach at most two, a miter join half the
    // miter limit, and a path of single segments has no joins) and a pixel of antialiasing:
    // its coverage is drawn into a mask of that box in whole device pixels, not into a group
    // as large as the clip, which would be made and composited over the whole surface for
    // every stroke.
    if (!style.customStart && !style.customEnd)
    {
        cairo_new_path(cr);
        AppendPath(cr, path);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        cairo_path_extents(cr, &x0, &y0, &x1, &y1);
        cairo_new_path(cr);
        const double margin =
            std::max(2.0, HasJoins(path) ? double(style.miterLimit) / 2 : 0.0) * width + 2;
        double xs[4] = {x0 - margin, x1 + margin, x0 - margin, x1 + margin};
        double ys[4] = {y0 - margin, y0 - margin, y1 + margin, y1 + margin};
        for (int k = 0; k < 4; ++k)
            cairo_user_to_device(cr, &xs[k], &ys[k]);
        const double left = std::floor(*std::min_element(xs, xs + 4));
        const double top = std::floor(*std::min_element(ys, ys + 4));
        const double w = std::ceil(*std::max_element(xs, xs + 4)) - left;
        const double h = std::ceil(*std::max_element(ys, ys + 4)) - top;
        if (!(w > 0 && h > 0 && w * h < 1e8))
            return;
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, int(w), int(h));
        cairo_t* coverage = cairo_create(mask);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        m.x0 -= left;
        m.y0 -= top;
        cairo_set_matrix(coverage, &m);
        cairo_set_antialias(coverage, cairo_get_antialias(cr));
        cairo_set_tolerance(coverage, cairo_get_tolerance(cr));
        cairo_set_fill_rule(coverage, cairo_get_fill_rule(cr));
        cairo_set_source_rgba(coverage, 0, 0, 0, 1);
        DrawCoverage(coverage, path, style, tolerance);
        cairo_destroy(coverage);
        cairo_save(cr);
        cairo_set_source(cr, paint);
        cairo_identity_matrix(cr);
        cairo_mask_surface(cr, mask, left, top);
        cairo_restore(cr);
        cairo_surface_destroy(mask);
        return;
    }
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    DrawCoverage(cr, path, style, tolerance);
    cairo_pattern_t* coverage = cairo_pop_group(cr);
    cairo_set_source(cr, paint);
    cairo_mask(cr, coverage);
    cairo_pattern_destroy(coverage);
}
} // namespace Gdiplus::detail
