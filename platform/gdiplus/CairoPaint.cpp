// Brushes and bitmaps as Cairo paints: solid colours, linear gradients with straight colour
// interpolation, blends and tiling, path gradients as mesh patterns bounded by their path (one
// ring of patches per blend step), hatch patterns on the device grid, textures, and image
// surfaces (optionally through a colour matrix).
#include "platform/gdiplus/detail/CairoBridge.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

struct Stop
{
    double position;
    Rgba colour;
};

// The colours along a gradient from its first colour (0) to its second (1), by its blend.
std::vector<Stop> BlendStops(const GradientBlend& blend, const Rgba& c1, const Rgba& c2)
{
    std::vector<Stop> stops;
    if (!blend.presetColours.empty())
        for (size_t i = 0; i < blend.presetColours.size(); ++i)
            stops.push_back({blend.presetPositions[i], ToRgba(blend.presetColours[i])});
    else if (!blend.factors.empty())
        for (size_t i = 0; i < blend.factors.size(); ++i)
            stops.push_back({blend.positions[i], Mix(c1, c2, blend.factors[i])});
    else
        stops = {{0, c1}, {1, c2}};
    return stops;
}

void AddStops(cairo_pattern_t* p, const std::vector<Stop>& stops)
{
    for (size_t k = 0; k + 1 < stops.size(); ++k)
    {
        const Stop& a = stops[k];
        const Stop& b = stops[k + 1];
        int n = StepsBetween(a.colour, b.colour);
        for (int i = k == 0 ? 0 : 1; i <= n; ++i)
        {
            double t = double(i) / n;
            Rgba c = Mix(a.colour, b.colour, t);
            cairo_pattern_add_color_stop_rgba(p, a.position + (b.position - a.position) * t, c.r,
                                              c.g, c.b, c.a);
        }
    }
}

// Pattern space is brush space: the pattern matrix is the inverse of the brush transform.
void SetBrushTransform(cairo_pattern_t* p, const Matrix& transform)
{
    const double* m = transform.Elements();
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m[0], m[1], m[2], m[3], m[4], m[5]);
    if (cairo_matrix_invert(&cm) == CAIRO_STATUS_SUCCESS)
        cairo_pattern_set_matrix(p, &cm);
}

cairo_pattern_t* LinearPattern(const LinearGradientBrush* b)
{
    PointF s = b->GetStart(), e = b->GetEnd();
    cairo_pattern_t* p = cairo_pattern_create_linear(s.X, s.Y, e.X, e.Y);
    Color c[2];
    b->GetLinearColors(c);
    AddStops(p, BlendStops(b->Blend(), ToRgba(c[0]), ToRgba(c[1])));
    cairo_pattern_set_extend(p, b->GetWrapMode() == WrapModeTile ? CAIRO_EXTEND_REPEAT
                                                                 : CAIRO_EXTEND_REFLECT);
    SetBrushTransform(p, b->Transform());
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
    auto between = [](PointF p, PointF q, double t)
    { return PointF(REAL(p.X + (q.X - p.X) * t), REAL(p.Y + (q.Y - p.Y) * t)); };
    const GradientBlend& blend = b->Blend();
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
            // One ring of patches per blend step, from the boundary (0) to the focus outline.
            const std::vector<Stop> s0 = BlendStops(blend, colourOfPoint(p0), centre);
            const std::vector<Stop> s1 = BlendStops(blend, colourOfPoint(p1), centre);
            PointF q0 = inner(p0), q1 = inner(p1);
            for (size_t k = 0; k + 1 < s0.size(); ++k)
                MeshPatch(mesh, between(p0, q0, s0[k].position), between(p1, q1, s1[k].position),
                          between(p1, q1, s1[k + 1].position), between(p0, q0, s0[k + 1].position),
                          s0[k].colour, s1[k].colour, s1[k + 1].colour, s0[k + 1].colour);
            if (b->FocusX() != 0 || b->FocusY() != 0)
            {
                const Rgba inside = s0.back().colour;
                MeshPatch(mesh, q0, q1, c, c, inside, inside, inside, inside);
            }
        }
    }
    SetBrushTransform(mesh, b->Transform());
    return mesh;
}

// The 8 x 8 pattern, repeated on the device pixels of cr's transform.
cairo_pattern_t* HatchPattern(const HatchBrush* b, cairo_t* cr)
{
    Color fore, back;
    b->GetForegroundColor(&fore);
    b->GetBackgroundColor(&back);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(s);
    auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const std::uint32_t on = PremultiplyWord(fore.GetValue()),
                        off = PremultiplyWord(back.GetValue());
    for (int y = 0; y < 8; ++y)
    {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        const std::uint8_t bits = HatchBrush::PatternRow(b->GetHatchStyle(), y);
        for (int x = 0; x < 8; ++x)
            row[x] = (bits & (0x80 >> x)) ? on : off;
    }
    cairo_surface_mark_dirty(s);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    cairo_surface_destroy(s);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    if (cr)
    {
        // User space to device space, with the device origin on a pattern cell's corner.
        cairo_matrix_t toDevice;
        cairo_get_matrix(cr, &toDevice);
        cairo_pattern_set_matrix(p, &toDevice);
    }
    return p;
}

// The image, mirrored once across the axes that a flip wrap mode turns (one repeat of the
// flipped tiling), or as it is.
cairo_surface_t* TextureTile(const Bitmap* image, bool flipX, bool flipY)
{
    cairo_surface_t* src = CreateBitmapSurface(image, nullptr);
    if (!flipX && !flipY)
        return src;
    const int w = int(image->GetWidth()), h = int(image->GetHeight());
    cairo_surface_t* tile =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, flipX ? 2 * w : w, flipY ? 2 * h : h);
    cairo_t* t = cairo_create(tile);
    for (int i = 0; i < (flipX ? 2 : 1); ++i)
        for (int j = 0; j < (flipY ? 2 : 1); ++j)
        {
            cairo_save(t);
            cairo_matrix_t m;
            cairo_matrix_init(&m, i ? -1 : 1, 0, 0, j ? -1 : 1, i ? 2.0 * w : 0, j ? 2.0 * h : 0);
            cairo_transform(t, &m);
            cairo_set_source_surface(t, src, 0, 0);
            cairo_paint(t);
            cairo_restore(t);
        }
    cairo_destroy(t);
    cairo_surface_destroy(src);
    return tile;
}

// Texels sit on pixel edges, as images do: the pattern is sampled half a device pixel on from
// the user point of a pixel centre.
cairo_pattern_t* TexturePattern(const TextureBrush* b, cairo_t* cr)
{
    const Bitmap* image = b->GetImage();
    if (!image || !image->HasPixels())
        return nullptr;
    const WrapMode wrap = b->GetWrapMode();
    // Flipping both ways is the backend's reflection; one way needs a doubled tile.
    const bool flipX = wrap == WrapModeTileFlipX, flipY = wrap == WrapModeTileFlipY;
    cairo_surface_t* tile = TextureTile(image, flipX, flipY);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(p, wrap == WrapModeClamp        ? CAIRO_EXTEND_NONE
                                : wrap == WrapModeTileFlipXY ? CAIRO_EXTEND_REFLECT
                                                             : CAIRO_EXTEND_REPEAT);
    // Enlarged by whole factors (or not at all), texels stay sharp blocks; any other scale or
    // a rotation interpolates.
    const double* m = b->Transform().Elements();
    auto whole = [](double v) { return v >= 1 && v == std::floor(v); };
    const bool blocks = m[1] == 0 && m[2] == 0 && whole(m[0]) && whole(m[3]);
    cairo_pattern_set_filter(p, blocks ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    SetBrushTransform(p, b->Transform());
    if (cr)
    {
        cairo_matrix_t toUser, toPattern, shifted;
        cairo_get_matrix(cr, &toUser);
        if (cairo_matrix_invert(&toUser) == CAIRO_STATUS_SUCCESS)
        {
            double dx = 0.5, dy = 0.5;
            cairo_matrix_transform_distance(&toUser, &dx, &dy);
            cairo_matrix_t shift;
            cairo_matrix_init_translate(&shift, dx, dy);
            cairo_pattern_get_matrix(p, &toPattern);
            cairo_matrix_multiply(&shifted, &shift, &toPattern);
            cairo_pattern_set_matrix(p, &shifted);
        }
    }
    return p;
}
} // namespace

cairo_pattern_t* CreateBrushPattern(const Brush* brush, cairo_t* cr)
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
    case BrushTypeHatchFill:
        return HatchPattern(static_cast<const HatchBrush*>(brush), cr);
    case BrushTypeTextureFill:
        return TexturePattern(static_cast<const TextureBrush*>(brush), cr);
    default:
        return nullptr;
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
