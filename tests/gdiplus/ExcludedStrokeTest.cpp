// A stroke under a clip that keeps shapes out (a link's line beside its connectors) covers
// exactly the pixels Cairo's own clip lets through, with the same values: the pictures
// expected here are drawn by Cairo alone, through the clip the Graphics describes (the device
// rectangle and the shapes under the even-odd rule, aliased).
#include "PictureRig.h"
#include "platform/gdiplus/detail/CairoBridge.h"

#include <memory>
#include <vector>

using namespace Gdiplus;
using rig::Canvas;

namespace
{
constexpr int kW = 72, kH = 56;

struct Disc
{
    float x, y, r;
    int step; // discs of one step are figures of one path
};

struct ExcludedCase
{
    const char* name;
    std::vector<PointF> line; // two points: a line; four: a Bézier curve
    std::vector<Disc> discs;
    ARGB colour;
    bool dashed;
    int shown = 40; // at least so many pixels of the line show
    bool aliased = false;
};

std::vector<std::unique_ptr<GraphicsPath>> Steps(const ExcludedCase& k)
{
    std::vector<std::unique_ptr<GraphicsPath>> out;
    for (const Disc& d : k.discs)
    {
        while (out.size() <= static_cast<size_t>(d.step))
            out.push_back(std::make_unique<GraphicsPath>());
        out[static_cast<size_t>(d.step)]->AddEllipse(d.x - d.r, d.y - d.r, 2 * d.r, 2 * d.r);
    }
    return out;
}

class ExcludedStroke : public testing::TestWithParam<ExcludedCase>
{
};

TEST_P(ExcludedStroke, CoversWhatCairosClipLetsThrough)
{
    const ExcludedCase& k = GetParam();
    const std::vector<std::unique_ptr<GraphicsPath>> steps = Steps(k);
    GraphicsPath line;
    if (k.line.size() == 4)
        line.AddBezier(k.line[0], k.line[1], k.line[2], k.line[3]);
    else
        line.AddLine(k.line[0], k.line[1]);
    Pen pen{Color(k.colour), 2.4f};
    if (k.dashed)
        pen.SetDashStyle(DashStyleDash);

    Canvas c(kW, kH);
    c.g.SetSmoothingMode(k.aliased ? SmoothingModeNone : SmoothingModeAntiAlias);
    for (const auto& s : steps)
        c.g.SetClip(s.get(), CombineModeExclude);
    c.g.DrawPath(&pen, &line);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (const auto& s : steps)
    {
        cairo_rectangle(cr, 0, 0, kW, kH);
        detail::AppendPath(cr, *s);
        cairo_clip(cr);
    }
    cairo_set_antialias(cr, k.aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
    cairo_translate(cr, 0.5, 0.5); // pixel centres at whole coordinates
    const Color colour(k.colour);
    cairo_set_source_rgba(cr, colour.GetR() / 255.0, colour.GetG() / 255.0, colour.GetB() / 255.0,
                          colour.GetA() / 255.0);
    cairo_set_line_width(cr, 2.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    if (k.dashed)
    {
        const double dashes[] = {3 * 2.4, 1 * 2.4};
        cairo_set_dash(cr, dashes, 2, 0);
    }
    detail::AppendPath(cr, line);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    const auto* expected =
        reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
    int differing = 0, kept = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            // Everything drawn is opaque over white: straight and premultiplied agree.
            differing += c.At(x, y) != expected[y * kW + x];
            kept += expected[y * kW + x] != 0xFFFFFFFFu;
        }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    EXPECT_EQ(differing, 0);
    EXPECT_GE(kept, k.shown); // the line shows outside the discs
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ExcludedStroke,
    testing::Values(
        // A link's line: discs of 9.6 and 16.4 about its ends.
        ExcludedCase{
            "Apart", {{8, 8}, {64, 40}}, {{8, 8, 9.6f, 0}, {64, 40, 16.4f, 0}}, 0x8000C000, false},
        // A link's discs overlapping where the line shows in one pixel only.
        ExcludedCase{"OnePixelShows",
                     {{16, 8}, {24, 32}},
                     {{16, 8, 9.6f, 0}, {24, 32, 16.4f, 0}},
                     0x8000C000,
                     false,
                     1},
        // So close that the discs overlap: there the line shows again (even-odd).
        ExcludedCase{"Overlapping",
                     {{10, 10}, {40, 40}},
                     {{10, 10, 30, 0}, {40, 40, 30, 0}},
                     0x8000C000,
                     false},
        // Level: drawn under the clip itself.
        ExcludedCase{"Level",
                     {{4, 28}, {68, 28}},
                     {{4, 28, 9.6f, 0}, {68, 28, 16.4f, 0}},
                     0xFF000000,
                     false},
        ExcludedCase{"Curve",
                     {{6, 50}, {20, 0}, {50, 60}, {66, 6}},
                     {{6, 50, 9.6f, 0}, {66, 6, 16.4f, 0}},
                     0x8000C000,
                     false},
        ExcludedCase{"Dashed",
                     {{8, 48}, {66, 10}},
                     {{8, 48, 9.6f, 0}, {66, 10, 16.4f, 0}},
                     0x80FF0000,
                     true},
        // Without smoothing the stroke keeps the clip.
        ExcludedCase{"Aliased",
                     {{8, 8}, {64, 40}},
                     {{8, 8, 9.6f, 0}, {64, 40, 16.4f, 0}},
                     0xFF000000,
                     false,
                     40,
                     true},
        // Two clip steps, a disc partly off the canvas, a figure off centre of whole pixels.
        ExcludedCase{"TwoSteps",
                     {{2, 3}, {70, 51}},
                     {{2, 3, 9.6f, 0}, {70.3f, 50.7f, 12.2f, 1}, {36.5f, 27.25f, 5, 1}},
                     0xC0202080,
                     false}),
    [](const testing::TestParamInfo<ExcludedCase>& info) { return info.param.name; });
} // namespace
