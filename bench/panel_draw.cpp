// One front-panel draw pass of 100 elements (50 filled rectangles, 50 filled ellipses) on a
// 1024 x 768 canvas at zoom 8, against hand-written Cairo drawing the same shapes with the
// same colours, antialiased, its colours made once (what a panel without the view chain would
// cost). Items per second are passes; the ratio is the view chain's and the drawing layer's
// cost over Cairo's own.
#include "bench/PanelShapes.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <vector>

namespace
{
using namespace benchpanel;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr float kZoom = 8.0f;

void PanelPass(benchmark::State& state)
{
    Panel panel;
    Gdiplus::Bitmap bitmap(kWidth, kHeight, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.Clear(Gdiplus::Color(0xFFFFFFFF));
    uint32_t stamp = 1000;
    for (auto _ : state)
    {
        panel.first->L2R_Draw(++stamp, &g, 0, 0, kZoom, 0, nullptr);
        benchmark::ClobberMemory();
    }
    // How much of the canvas the pass covers, to compare with the reference's.
    int inked = 0;
    for (int y = 0; y < kHeight; y += 4)
        for (int x = 0; x < kWidth; x += 4)
        {
            Gdiplus::Color c;
            bitmap.GetPixel(x, y, &c);
            inked += c.GetValue() != 0xFFFFFFFF;
        }
    state.counters["inked"] = inked;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PanelPass)->Unit(benchmark::kMicrosecond);

void CairoReference(benchmark::State& state)
{
    struct Prepared
    {
        double x, y, w, h, r, g, b, a;
        bool ellipse;
    };
    std::vector<Prepared> prepared;
    for (const Shape& s : Shapes())
        prepared.push_back({s.area.x * kZoom, s.area.y * kZoom, s.area.width * kZoom,
                            s.area.height * kZoom, ((s.colour >> 16) & 0xFF) / 255.0,
                            ((s.colour >> 8) & 0xFF) / 255.0, (s.colour & 0xFF) / 255.0,
                            (s.colour >> 24) / 255.0, s.ellipse});
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (auto _ : state)
    {
        for (const Prepared& p : prepared)
        {
            cairo_set_source_rgba(cr, p.r, p.g, p.b, p.a);
            if (p.ellipse)
            {
                cairo_save(cr);
                cairo_translate(cr, p.x + p.w / 2, p.y + p.h / 2);
                cairo_scale(cr, p.w / 2, p.h / 2);
                cairo_new_path(cr);
                cairo_arc(cr, 0, 0, 1, 0, 6.283185307179586);
                cairo_restore(cr);
            }
            else
                cairo_rectangle(cr, p.x, p.y, p.w, p.h);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    int inked = 0;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kHeight; y += 4)
        for (int x = 0; x < kWidth; x += 4)
            inked += *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) != 0xFFFFFFFF;
    state.counters["inked"] = inked;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CairoReference)->Unit(benchmark::kMicrosecond);
} // namespace
