// One front-panel draw pass of 100 elements (50 filled rectangles, 50 filled ellipses) on a
// 1024 x 768 canvas at zoom 8, against hand-written Cairo drawing the same shapes with the
// same colours, antialiased, its colours made once (what a panel without the view chain would
// cost). Items per second are passes; the ratio is the view chain's and the drawing layer's
// cost over Cairo's own.
#include "engine/ComponentFactory.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Gdiplus.h"
#include "tests/support/ModelTestComponents.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <vector>

using namespace modeltest;

namespace
{
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr float kZoom = 8.0f;
constexpr int kElements = 100;
constexpr int kFillRectangle = 218;
constexpr int kFillEllipse = 220;

struct Shape
{
    Area area; // grid units
    Gdiplus::ARGB colour;
    bool ellipse;
};

// The same shapes for both sides: spread over the canvas, overlapping, half transparent.
std::vector<Shape> Shapes()
{
    std::vector<Shape> shapes;
    for (int i = 0; i < kElements; ++i)
    {
        const float x = float((i * 37) % 112);
        const float y = float((i * 53) % 84);
        const float w = 4.0f + float(i % 13);
        const float h = 3.0f + float(i % 11);
        const Gdiplus::ARGB colour = 0x80000000u | (uint32_t(i * 2654435761u) & 0x00FFFFFFu);
        shapes.push_back({{x, y, w, h}, colour, i % 2 == 1});
    }
    return shapes;
}

class AreaOut : public CInst
{
  public:
    AreaOut(CInstCustom* parent, Area a) : CInst(0, nullptr, parent, 0, 0), area(a)
    {
        AppendOutput(kConnectorTypeArea, 4, 3);
    }
    AreaValue* R2L_GetArea(uint32_t, int) override { return &area; }
    Area area;
};

class ColourOut : public CInst
{
  public:
    ColourOut(CInstCustom* parent, Gdiplus::ARGB argb) : CInst(0, nullptr, parent, 0, 0)
    {
        colour.argb = argb;
        AppendOutput(kConnectorTypeColour, 4, 3);
    }
    ColourValue* R2L_GetColor(uint32_t, int) override { return &colour; }
    ColourValue colour;
};

// The elements chained output 0 to input 0, each with its area (input 1) and colour (input 2).
struct Panel
{
    Panel()
    {
        CInst* previous = nullptr;
        for (const Shape& s : Shapes())
        {
            CInst* e = CreateComponentById(s.ellipse ? kFillEllipse : kFillRectangle, &t.engine,
                                           t.root, 0, 0);
            Place(t.root, e);
            Wire(t.root, Place(t.root, new AreaOut(t.root, s.area)), 0, e, 1);
            Wire(t.root, Place(t.root, new ColourOut(t.root, s.colour)), 0, e, 2);
            if (previous)
                Wire(t.root, previous, 0, e, 0);
            else
                first = e;
            previous = e;
        }
    }
    TestEngine t;
    CInst* first = nullptr;
};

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
