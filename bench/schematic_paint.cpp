// One paint of the module in view as the schematic editor paints it (CSchematicModifier::
// PaintModule: the grey area, the extent with its grid, the frame, then every component's
// symbol and every link), for 1000 components and 2000 links at zoom 8 on a 1920 x 1080
// back buffer, against a hand-written Cairo and Pango loop that draws the same boxes and texts
// (bench/SchematicPaintScene.h). The two are timed round-robin in one run;
// the ratio (median over the rounds, with its range) is what the view model, the components'
// own drawing and the drawing layer cost over drawing the same picture by hand.
#include "bench/NsPerCall.h"
#include "bench/SchematicPaintScene.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using benchpaint::kHeight;
using benchpaint::kWidth;
using Gdiplus::RectF;

void PaintModule1000(benchmark::State& state)
{
    benchpaint::Schematic s;
    Gdiplus::Bitmap bitmap(kWidth, kHeight, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics g(&bitmap);
    auto paint = [&]
    {
        s.view.PaintModule(&g, RectF(0, 0, kWidth, kHeight));
        benchmark::ClobberMemory();
    };
    benchpaint::HandReference reference(s);
    RoundRobinOptions options;
    options.rounds = 7;
    options.budget = std::chrono::milliseconds(6000);
    options.warmUp = 1;
    ReportRoundRobin(state, "paint_ns", 1, paint, reference, options);
    state.counters["links"] = static_cast<double>(s.t.root->m_pContents->m_links.size());
}
BENCHMARK(PaintModule1000)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
