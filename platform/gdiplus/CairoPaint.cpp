// Brushes and bitmaps as Cairo paints: solid colours, linear gradients with straight colour
// interpolation and tiling, path gradients as mesh patterns bounded by their path, and image
// surfaces (optionally through a colour matrix).
#include "platform/gdiplus/detail/CairoBridge.h"

#include <algorithm>
#include <cmath>

namespace Gdiplus::detail
{
namespace
{
struct Rgba
{
    double r, g, b, a;
};

Rgba ToRgba(const Color& c)
{
    return {c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0};
}

Rgba Mix(const Rgba& x, const Rgba& y, double t)
{
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
}

// Steps between two colours of different alpha: the backend interpolates premultiplied
// colours, the interface straight ones; enough intermediate stops make the two agree.
int StepsBetween(const Rgba& x, const Rgba& y)
{
    return x.a == y.a ? 1 : 16;
}

void AddStops(cairo_pattern_t* p, const Rgba& c1, const Rgba& c2)
{
    int n = StepsBetween(c1, c2);
    for (int i = 0; i <= n; ++i)
    {
        double t = double(i) / n;
        Rgba c = Mix(c1, c2, t);
        cairo_pattern_add_color_stop_rgba(p, t, c.r, c.g, c.b, c.a);
    }
}

cairo_pattern_t* LinearPattern(const LinearGradientBrush* b)
{
    PointF s = b->GetStart(), e = b->GetEnd();
    cairo_pattern_t* p = cairo_pattern_create_linear(s.X, s.Y, e.X, e.Y);
    Color c[2];
    b->GetLinearColors(c);
    AddStops(p, ToRgba(c[0]), ToRgba(c[1]));
    cairo_pattern_set_extend(p, b->GetWrapMode() == WrapModeTile ? CAIRO_EXTEND_REPEAT
                                                                 : CAIRO_EXTEND_REFLECT);
    const double* m = b->Transform().Elements();
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m[0], m[1], m[2], m[3], m[4], m[5]);
    if (cairo_matrix_invert(&cm) == CAIRO_STATUS_SUCCESS)
        cairo_pattern_set_matrix(p, &cm);
    return p;
}

void MeshPatch(cairo_pattern_t* mesh, PointF a, PointF b, PointF c, PointF d, const Rgba& ca,
               const Rgba& cb, const Rgba& cc, const Rgba& cd)
{
    cairo_mesh_pattern_begin_patch(mesh);
    cairo_mesh_pattern_move_to(mesh, a.X, a.Y);
    cairo_mesh_pattern_line_to(mesh, b.X, b.Y);
    cairo_mesh_pattern_line_to(mesh, c.X, c.Y);
    cairo_mesh_pattern_line_to(mesh, d.X, d.Y);
    const Rgba* cols[4] = {&ca, &cb, &cc, &cd};
    for (int i = 0; i < 4; ++i)
        cairo_mesh_pattern_set_corner_color_rgba(mesh, i, cols[i]->r, cols[i]->g, cols[i]->b,
                                                 cols[i]->a);
    cairo_mesh_pattern_end_patch(mesh);
}

// One patch per boundary segment, from the boundary (surround colours) to the focus outline
// (centre colour); the focus outline's inside is the centre colour. Outside the patches the
// mesh is transparent, so nothing is painted outside the path. The backend's mesh rasterizer
// interpolates straight colours and premultiplies per pixel, as the interface blends, so a
// semi-transparent colour needs no intermediate patches (unlike the linear gradient's stops).
cairo_pattern_t* PathGradientPattern(const PathGradientBrush* b)
{
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    const PointF c = b->CenterPoint();
    const Rgba centre = ToRgba(b->CenterColor());
    const auto& surround = b->SurroundColors();
    const auto& pathPoints = b->Path().Points();
    auto colourOfPoint = [&](PointF p)
    {
        if (surround.size() == 1)
            return ToRgba(surround[0]);
        // The colour of the nearest point of the original path.
        size_t best = 0;
        double bestD = 1e300;
        for (size_t i = 0; i < pathPoints.size(); ++i)
        {
            double d = std::hypot(double(pathPoints[i].X - p.X), double(pathPoints[i].Y - p.Y));
            if (d < bestD)
            {
                bestD = d;
                best = i;
            }
        }
        return ToRgba(surround[std::min(best, surround.size() - 1)]);
    };
    auto inner = [&](PointF p)
    { return PointF(c.X + b->FocusX() * (p.X - c.X), c.Y + b->FocusY() * (p.Y - c.Y)); };
    for (const auto& poly : b->Path().Flattened(nullptr, 0.1f))
    {
        size_t n = poly.points.size();
        if (n < 2)
            continue;
        for (size_t i = 0; i < n; ++i)
        {
            PointF p0 = poly.points[i], p1 = poly.points[(i + 1) % n];
            if (p0 == p1)
                continue;
            Rgba c0 = colourOfPoint(p0), c1 = colourOfPoint(p1);
            PointF q0 = inner(p0), q1 = inner(p1);
            MeshPatch(mesh, p0, p1, q1, q0, c0, c1, centre, centre);
            if (b->FocusX() != 0 || b->FocusY() != 0)
                MeshPatch(mesh, q0, q1, c, c, centre, centre, centre, centre);
        }
    }
    return mesh;
}
} // namespace

cairo_pattern_t* CreateBrushPattern(const Brush* brush)
{
    if (!brush)
        return nullptr;
    switch (brush->GetType())
    {
    case BrushTypeSolidColor:
    {
        Color c;
        static_cast<const SolidBrush*>(brush)->GetColor(&c);
        Rgba v = ToRgba(c);
        return cairo_pattern_create_rgba(v.r, v.g, v.b, v.a);
    }
    case BrushTypeLinearGradient:
        return LinearPattern(static_cast<const LinearGradientBrush*>(brush));
    case BrushTypePathGradient:
        return PathGradientPattern(static_cast<const PathGradientBrush*>(brush));
    default:
        return nullptr; // texture and hatch brushes come with their classes
    }
}

cairo_surface_t* CreateBitmapSurface(const Bitmap* bitmap, const ColorMatrix* matrix)
{
    int w = int(bitmap->GetWidth()), h = int(bitmap->GetHeight());
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(s);
    auto* dst = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    int stride = cairo_image_surface_get_stride(s) / 4;
    if (!matrix)
    {
        std::vector<std::uint32_t> words = bitmap->PremultipliedWords();
        for (int y = 0; y < h; ++y)
            std::copy_n(words.data() + size_t(y) * w, w, dst + size_t(y) * stride);
    }
    else
    {
        // Straight colours through the matrix, clamped, then premultiplied.
        std::vector<std::uint32_t> words = bitmap->StraightWords();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                std::uint32_t v = words[size_t(y) * w + x];
                double in[5] = {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0,
                                (v & 255) / 255.0, (v >> 24) / 255.0, 1.0};
                int out[4];
                for (int c = 0; c < 4; ++c)
                {
                    double sum = 0;
                    for (int r = 0; r < 5; ++r)
                        sum += in[r] * matrix->m[r][c];
                    out[c] = int(std::lround(std::clamp(sum, 0.0, 1.0) * 255.0));
                }
                std::uint32_t straight = (std::uint32_t(out[3]) << 24) |
                                         (std::uint32_t(out[0]) << 16) |
                                         (std::uint32_t(out[1]) << 8) | std::uint32_t(out[2]);
                dst[size_t(y) * stride + x] = PremultiplyWord(straight);
            }
    }
    cairo_surface_mark_dirty(s);
    return s;
}
} // namespace Gdiplus::detail
