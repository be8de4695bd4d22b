// One paint of the module in view as the schematic editor paints it (CSchematicModifier::
// PaintModule: the grey area, the extent with its grid, the frame, then every component's
// symbol and every link), for 1000 components and 2000 links at zoom 8 on a 1920 x 1080
// back buffer, against a hand-written Cairo and Pango loop that draws the same picture
// (bench/SchematicPaintScene.h); it prints how many pixels of the two pictures differ (none
// when the hand loop draws the same picture). The two are timed round-robin in one run;
// the ratio (median over the rounds, with its range) is what the view model, the components'
// own drawing and the drawing layer cost over drawing the same picture by hand.
#include "bench/NsPerCall.h"
#include "bench/SchematicPaintScene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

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
    // The two pictures first: the hand-written one is the same picture only if no pixel
    // differs.
    paint();
    reference();
    g.Flush();
    const std::vector<std::uint32_t>& ours = bitmap.Words();
    const benchpaint::PictureDifference d =
        benchpaint::ComparePictures(ours.data(), reference.Pixels(), ours.size());
    std::printf("pixels that differ from the hand picture: %ld of %zu, by at most %d of 255\n",
                d.pixels, ours.size(), d.largest);
    state.counters["differing_pixels"] = static_cast<double>(d.pixels);
    // The same picture again with every link's line clipped by Cairo itself, as a plain
    // program would draw it: what our clip costs against Cairo's own.
    benchpaint::HandReference clipped(s, true);
    clipped();
    std::printf("pixels that differ from the hand picture of Cairo's clips: %ld\n",
                benchpaint::ComparePictures(ours.data(), clipped.Pixels(), ours.size()).pixels);
    RoundRobinOptions options;
    options.rounds = 7;
    options.budget = std::chrono::milliseconds(6000);
    options.warmUp = 1;
    const RoundRobinResult r =
        ReportRoundRobin(state, "paint_ns", 1, paint, reference, options, clipped);
    state.counters["clipped_reference_ns"] = r.Ns(2);
    std::printf("PaintModule / hand Cairo = %.2f (%.2f .. %.2f); / hand Cairo with Cairo's "
                "clips = %.2f (%.2f .. %.2f)\n",
                r.Ratio(0, 1), r.RatioLow(0, 1), r.RatioHigh(0, 1), r.Ratio(0, 2), r.RatioLow(0, 2),
                r.RatioHigh(0, 2));
    state.counters["links"] = static_cast<double>(s.t.root->m_pContents->m_links.size());
}
BENCHMARK(PaintModule1000)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
