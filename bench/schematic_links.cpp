// The link under a point among 2000 curved links (two or three bend points each, zoom 8), as
// the editor finds it through the link handle (cached flattened routes, segment test), against
// a raw point-to-segment loop over the same routes flattened once in advance. The two are timed
// round-robin in one run; the ratio (median over the rounds, with its range) is what the handle
// costs over the bare loop.
#include "bench/NsPerCall.h"
#include "bench/RandomLinks.h"
#include "schematic/CLinkPoints.h"
#include "schematic/CSchematicLink.h"
#include "tests/support/SchematicViewSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace
{
using Gdiplus::PointF;

constexpr int kLinks = 2000;
constexpr float kZoom = 8.0f;

struct Schematic
{
    Schematic()
    {
        benchlinks::RandomLinks r = benchlinks::PlaceRandomLinks(t.root, kLinks, kZoom);
        links = std::move(r.links);
        routes = std::move(r.routes);
        points = std::move(r.points);
    }
    modeltest::TestEngine t;
    std::vector<CSchematicLink> links;
    std::vector<std::vector<PointF>> routes;
    std::vector<PointF> points;
};

// The first link whose route passes within one zoom of p, through the handle.
int LinkUnderPoint(const Schematic& s, PointF p)
{
    for (size_t i = 0; i < s.links.size(); ++i)
        if (s.links[i].IsOnLink(p, kZoom, kZoom, nullptr))
            return static_cast<int>(i);
    return -1;
}

// The same over the routes flattened in advance, by the bare segment test.
int LinkUnderPointRaw(const Schematic& s, PointF p)
{
    for (size_t i = 0; i < s.routes.size(); ++i)
    {
        if (benchlinks::PointOnRouteRaw(s.routes[i], p, kZoom))
            return static_cast<int>(i);
    }
    return -1;
}

void LinkHitAmong2000(benchmark::State& state)
{
    Schematic s;
    for (const PointF& p : s.points)
        if (LinkUnderPoint(s, p) != LinkUnderPointRaw(s, p))
        {
            state.SkipWithError("the handle and the raw loop disagree");
            return;
        }
    size_t next = 0;
    int sink = 0;
    auto handle = [&](long n)
    {
        for (long i = 0; i < n; ++i)
            sink += LinkUnderPoint(s, s.points[next++ % s.points.size()]);
    };
    auto raw = [&](long n)
    {
        for (long i = 0; i < n; ++i)
            sink += LinkUnderPointRaw(s, s.points[next++ % s.points.size()]);
    };
    for (auto _ : state)
    {
        const RoundRobinResult r = RoundRobinBatches(RoundRobinOptions{}, {handle, raw});
        state.counters["handle_us"] = r.Ns(0) / 1000;
        state.counters["raw_us"] = r.Ns(1) / 1000;
        state.counters["ratio"] = r.Ratio(0, 1);
        std::printf("link under a point among %d: handle / raw loop = %.2f (%.2f .. %.2f)\n",
                    kLinks, r.Ratio(0, 1), r.RatioLow(0, 1), r.RatioHigh(0, 1));
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(LinkHitAmong2000)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
