// One front-panel draw pass of 100 elements (50 filled rectangles, 50 filled ellipses) on a
// 1024 x 768 canvas at zoom 8, against hand-written Cairo drawing the same shapes with the
// same colours, antialiased, its colours made once (what a panel without the view chain would
// cost), the two alternated batch by batch in one run (RoundRobinNs). The ratio is the view
// chain's and the drawing layer's cost over Cairo's own, with its range.
#include "bench/NsPerCall.h"
#include "bench/PanelShapes.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <vector>

namespace
{
using namespace benchpanel;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr float kZoom = 8.0f;

// The shapes with their Cairo colours made once, drawn by hand.
class CairoReference
{
  public:
    CairoReference()
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight)),
          m_cr(cairo_create(m_surface))
    {
        for (const Shape& s : Shapes())
            m_prepared.push_back({s.area.x * kZoom, s.area.y * kZoom, s.area.width * kZoom,
                                  s.area.height * kZoom, ((s.colour >> 16) & 0xFF) / 255.0,
                                  ((s.colour >> 8) & 0xFF) / 255.0, (s.colour & 0xFF) / 255.0,
                                  (s.colour >> 24) / 255.0, s.ellipse});
        cairo_set_source_rgb(m_cr, 1, 1, 1);
        cairo_paint(m_cr);
    }
    ~CairoReference()
    {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    CairoReference(const CairoReference&) = delete;
    CairoReference& operator=(const CairoReference&) = delete;

    void operator()()
    {
        for (const Prepared& p : m_prepared)
        {
            cairo_set_source_rgba(m_cr, p.r, p.g, p.b, p.a);
            if (p.ellipse)
            {
                cairo_save(m_cr);
                cairo_translate(m_cr, p.x + p.w / 2, p.y + p.h / 2);
                cairo_scale(m_cr, p.w / 2, p.h / 2);
                cairo_new_path(m_cr);
                cairo_arc(m_cr, 0, 0, 1, 0, 6.283185307179586);
                cairo_restore(m_cr);
            }
            else
                cairo_rectangle(m_cr, p.x, p.y, p.w, p.h);
            cairo_fill(m_cr);
        }
        cairo_surface_flush(m_surface);
        benchmark::ClobberMemory();
    }

    int Inked() const
    {
        int inked = 0;
        const unsigned char* data = cairo_image_surface_get_data(m_surface);
        const int stride = cairo_image_surface_get_stride(m_surface);
        for (int y = 0; y < kHeight; y += 4)
            for (int x = 0; x < kWidth; x += 4)
                inked +=
                    *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) != 0xFFFFFFFF;
        return inked;
    }

  private:
    struct Prepared
    {
        double x, y, w, h, r, g, b, a;
        bool ellipse;
    };
    std::vector<Prepared> m_prepared;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

void PanelPass(benchmark::State& state)
{
    Panel panel;
    Gdiplus::Bitmap bitmap(kWidth, kHeight, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.Clear(Gdiplus::Color(0xFFFFFFFF));
    uint32_t stamp = 1000;
    auto pass = [&]
    {
        panel.first->L2R_Draw(++stamp, &g, 0, 0, kZoom, 0, nullptr);
        benchmark::ClobberMemory();
    };
    CairoReference reference;
    RoundRobinOptions options;
    options.budget = std::chrono::milliseconds(1500);
    ReportRoundRobin(state, "pass_ns", 1, pass, reference, options);
    // How much of the canvas each covers, to show they draw the same.
    int inked = 0;
    for (int y = 0; y < kHeight; y += 4)
        for (int x = 0; x < kWidth; x += 4)
        {
            Gdiplus::Color c;
            bitmap.GetPixel(x, y, &c);
            inked += c.GetValue() != 0xFFFFFFFF;
        }
    state.counters["inked"] = inked;
    state.counters["reference_inked"] = reference.Inked();
}
BENCHMARK(PanelPass)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
