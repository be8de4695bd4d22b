// Strokes under a clip that only excludes shapes (see CairoBridge.h): the excluded pixels are
// kept before the stroke and put back after it.
//
// Such a clip is aliased: a pixel is out when its centre lies inside an excluded shape (the
// shape's own figures taken under the even-odd rule). Cairo draws an antialiased stroke under
// it through a mask of the clip as large as the stroke's box, so a long line kept out of two
// small discs at its ends costs a mask of the line's whole box. Drawn unclipped, the stroke
// covers every pixel as it does under the clip (the clip only multiplies by 0 or 1), except a
// stroke whose segments all run level or upright: Cairo draws that unclipped as boxes, which
// cover its edge pixels otherwise. So those keep the clip, and so do aliased strokes (which
// Cairo may intersect with an aliased clip geometrically; no link is drawn so).
#include "platform/gdiplus/detail/CairoBridge.h"

#include "platform/gdiplus/GraphicsPath.h"

#include <algorithm>
#include <cmath>

namespace Gdiplus::detail
{
namespace
{
constexpr size_t kMostFigures = 16;

// A point where Cairo places it: in 24.8 fixed point, rounded to nearest.
long Fixed(double v)
{
    return std::lrint(v * 256);
}

// Whether Cairo takes the path under the transform as level and upright segments only.
bool IsRectilinear(const GraphicsPath& path, const cairo_matrix_t& m)
{
    const auto& pts = path.Points();
    const auto& types = path.Types();
    long fx = 0, fy = 0, x = 0, y = 0;
    for (size_t i = 0; i < pts.size(); ++i)
    {
        const BYTE t = types[i] & PathPointTypePathTypeMask;
        if (t == PathPointTypeBezier)
            return false;
        double dx = pts[i].X, dy = pts[i].Y;
        cairo_matrix_transform_point(&m, &dx, &dy);
        const long px = Fixed(dx), py = Fixed(dy);
        if (t == PathPointTypeStart)
            fx = px, fy = py;
        else if (px != x && py != y)
            return false;
        x = px;
        y = py;
        if ((types[i] & PathPointTypeCloseSubpath) && x != fx && y != fy)
            return false;
    }
    return true;
}

struct Box
{
    double x0, y0, x1, y1;
    // Within two pixels of each other: their squares (grown to whole pixels and one more)
    // would meet.
    bool Meets(const Box& o) const
    {
        return x0 <= o.x1 + 4 && o.x0 <= x1 + 4 && y0 <= o.y1 + 4 && o.y0 <= y1 + 4;
    }
    void Add(const Box& o)
    {
        x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0);
        x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1);
    }
    bool Finite() const { return std::isfinite(x0 + y0 + x1 + y1); }
};

// A figure of a path: the box of its points (control points included) and their range.
struct Figure
{
    Box box;
    size_t begin, end;
};

// The path's figures, their boxes mapped by m when given.
std::vector<Figure> Figures(const GraphicsPath& path, const cairo_matrix_t* m)
{
    const auto& pts = path.Points();
    const auto& types = path.Types();
    std::vector<Figure> figures;
    for (size_t i = 0; i < pts.size(); ++i)
    {
        double x = pts[i].X, y = pts[i].Y;
        if (m)
            cairo_matrix_transform_point(m, &x, &y);
        const Box p{x, y, x, y};
        if ((types[i] & PathPointTypePathTypeMask) == PathPointTypeStart || figures.empty())
            figures.push_back({p, i, i + 1});
        else
        {
            figures.back().box.Add(p);
            figures.back().end = i + 1;
        }
    }
    return figures;
}
} // namespace

bool ExcludedPixels::Serves(const RegionData& clip, cairo_t* cr, SmoothingMode smoothing,
                            CompositingMode compositing, const GraphicsPath& path,
                            const cairo_matrix_t& toDevice)
{
    // The pixels are those of the surface drawn on, not of a group drawn into.
    cairo_surface_t* surface = cr ? cairo_get_target(cr) : nullptr;
    if (!surface || cairo_get_group_target(cr) != surface ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
         cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24))
        return false;
    if (compositing != CompositingModeSourceOver ||
        !(smoothing == SmoothingModeAntiAlias || smoothing == SmoothingModeHighQuality))
        return false;
    if (!clip.startsInfinite || clip.steps.empty())
        return false;
    for (const RegionData::Step& s : clip.steps)
        if (!IsExcludedShape(s))
            return false;
    if (IsRectilinear(path, toDevice))
        return false;
    // Worth it while the squares kept are smaller than the stroke's box (grown by a few
    // pixels), which Cairo's mask would cover.
    const double width = cairo_image_surface_get_width(surface);
    const double height = cairo_image_surface_get_height(surface);
    const auto area = [&](Box b)
    {
        b.x0 = std::max(b.x0 - 1, 0.0), b.y0 = std::max(b.y0 - 1, 0.0);
        b.x1 = std::min(b.x1 + 1, width), b.y1 = std::min(b.y1 + 1, height);
        return b.x1 > b.x0 && b.y1 > b.y0 ? (b.x1 - b.x0) * (b.y1 - b.y0) : 0.0;
    };
    double kept = 0;
    size_t figures = 0;
    for (const RegionData::Step& s : clip.steps)
        for (const Figure& f : Figures(*SingleShape(s), nullptr))
        {
            // (A shape of many figures is left to Cairo, which takes them at once.)
            if (++figures > kMostFigures || !f.box.Finite())
                return false;
            kept += area(f.box);
        }
    const std::vector<Figure> stroke = Figures(path, &toDevice);
    Box drawn = stroke.empty() ? Box{0, 0, 0, 0} : stroke.front().box;
    for (const Figure& f : stroke)
    {
        if (!f.box.Finite())
            return false;
        drawn.Add(f.box);
    }
    drawn = {drawn.x0 - 8, drawn.y0 - 8, drawn.x1 + 8, drawn.y1 + 8};
    return kept <= area(drawn);
}

ExcludedPixels::ExcludedPixels(const RegionData& clip, cairo_surface_t* surface)
    : m_surface(surface)
{
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    cairo_surface_flush(surface);
    const auto* pixels =
        reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
    for (const RegionData::Step& s : clip.steps)
    {
        const GraphicsPath& shape = *SingleShape(s);
        // The figures, in groups whose boxes come near each other: figures apart are out each
        // on its own, so each group is taken in a square of its own.
        struct Group
        {
            Box box;
            size_t begin, end;
            bool merged = false;
        };
        std::vector<Group> groups;
        for (const Figure& f : Figures(shape, nullptr))
            groups.push_back({f.box, f.begin, f.end});
        // Groups that meet are drawn together (as figures of one path, under the even-odd
        // rule); a group of figures that do not follow each other is drawn as one path of its
        // figures' ranges.
        std::vector<std::vector<size_t>> members(groups.size());
        for (size_t g = 0; g < groups.size(); ++g)
        {
            if (groups[g].merged)
                continue;
            members[g].push_back(g);
            for (size_t h = g + 1; h < groups.size(); ++h)
                if (!groups[h].merged && groups[g].box.Meets(groups[h].box))
                {
                    groups[g].box.Add(groups[h].box);
                    groups[h].merged = true;
                    members[g].push_back(h);
                    h = g; // the grown box may meet groups passed over
                }
        }
        for (size_t g = 0; g < groups.size(); ++g)
        {
            if (groups[g].merged)
                continue;
            const Box& b = groups[g].box;
            const auto within = [](double v, int most)
            { return int(std::clamp(v, 0.0, double(most))); };
            const int x0 = within(std::floor(b.x0) - 1, width);
            const int y0 = within(std::floor(b.y0) - 1, height);
            const int x1 = within(std::ceil(b.x1) + 1, width);
            const int y1 = within(std::ceil(b.y1) + 1, height);
            if (x1 <= x0 || y1 <= y0)
                continue;
            Patch patch{x0, y0, x1 - x0, y1 - y0, nullptr, {}};
            // The clip's pixels as Cairo's aliased rasteriser finds them, moved by whole
            // pixels (which moves no pixel centre across an edge): the device rectangle and
            // the shape under the even-odd rule, as the clip itself is drawn (Cairo's
            // rasteriser takes overlapping figures of the shape alone otherwise).
            patch.in = cairo_image_surface_create(CAIRO_FORMAT_A8, patch.w, patch.h);
            cairo_t* cr = cairo_create(patch.in);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_translate(cr, -x0, -y0);
            cairo_rectangle(cr, 0, 0, width, height);
            for (size_t m : members[g])
                AppendPath(cr, shape, groups[m].begin, groups[m].end);
            cairo_fill(cr);
            cairo_destroy(cr);
            cairo_surface_flush(patch.in);
            patch.kept.resize(size_t(patch.w) * size_t(patch.h));
            for (int y = 0; y < patch.h; ++y)
                std::copy_n(pixels + size_t(y0 + y) * size_t(stride / 4) + size_t(x0),
                            size_t(patch.w), patch.kept.begin() + ptrdiff_t(y * patch.w));
            m_patches.push_back(std::move(patch));
        }
    }
}

ExcludedPixels::~ExcludedPixels()
{
    cairo_surface_flush(m_surface);
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(m_surface));
    const int stride = cairo_image_surface_get_stride(m_surface) / 4;
    for (const Patch& p : m_patches)
    {
        const unsigned char* in = cairo_image_surface_get_data(p.in);
        const int inStride = cairo_image_surface_get_stride(p.in);
        for (int y = 0; y < p.h; ++y)
        {
            std::uint32_t* row = pixels + size_t(p.y + y) * size_t(stride) + size_t(p.x);
            const std::uint32_t* kept = p.kept.data() + size_t(y) * size_t(p.w);
            for (int x = 0; x < p.w; ++x)
                if (!in[y * inStride + x])
                    row[x] = kept[x];
        }
        cairo_surface_mark_dirty_rectangle(m_surface, p.x, p.y, p.w, p.h);
        cairo_surface_destroy(p.in);
    }
}
} // namespace Gdiplus::detail
