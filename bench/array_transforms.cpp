// Five array components on 10^6 elements against plain C++ loops doing the same work, in the
// same run: normalise, decibels, linear resampling (to 10^6 points), shift and sort. Each
// component is triggered (the sort pulled) with a fresh stamp from a source holding the array;
// the loops read the same vector. Counter "ratio_vs_loop" (goal: at most 1.5).
#include "catalogue/ComponentFactory.h"
#include "tests/support/ModelTestComponents.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using namespace modeltest;

namespace
{
// Each benchmark builds a Rig, which wires a source holding the generated array to one catalogue
// component, and pairs it with a loop reading the same vector. Measure first runs the component
// alone in Google Benchmark's own loop, then Report times component and loop in alternation. The
// counters come from that second timing. The sort goes to Report directly, because it is pulled
// without a trigger.
constexpr size_t kN = 1000000;

void Link(CInstCustom* module, CInst* from, int output, CInst* to, int input)
{
    CLink* link = Wire(module, from, output, to, input);
    link->m_pOutput->NotifyLinkChanged();
    link->m_pInput->NotifyLinkChanged();
}

// Values run from 0.5 at k = 0 to about 3.5, so they stay above zero: the logarithm is finite and
// the peak can be divided by.
std::vector<float> Input()
{
    std::vector<float> v(kN);
    for (size_t k = 0; k < kN; ++k)
        v[k] = 0.5f + std::fabs(std::sin(static_cast<float>(k) * 0.001f)) * 3.0f;
    return v;
}

// The component of typeId with the array on input 0 and ints on the inputs given.
struct Rig
{
    // Each pair is an input index and the value to feed it. The members are initialised before
    // this body runs, so the array is already filled when the source takes its address. The source
    // keeps a pointer into this Rig, which therefore has to stay where it was built.
    Rig(int typeId, std::vector<std::pair<int, int>> ints)
    {
        c = Place(t.root, CreateComponentById(typeId, &t.engine, t.root, 0, 0));
        auto* a = Place(t.root, new TestSource(t.root, kFloatArray));
        a->floats = &in;
        Link(t.root, a, 0, c, 0);
        for (auto [index, value] : ints)
        {
            auto* s = Place(t.root, new TestSource(t.root, kInt));
            s->i = value;
            Link(t.root, s, 0, c, index);
        }
    }
    TestEngine t;
    std::vector<float> in = Input();
    CInst* c = nullptr;
};

// The component and its loop alternated in one run.
template <class Component, class Loop>
void Report(benchmark::State& state, Component& component, Loop& loop)
{
    RoundRobinOptions options;
    options.budget = std::chrono::milliseconds(600);
    // The argument order fixes the indices below: 0 is the component, 1 the loop.
    const RoundRobinResult r = RoundRobinNs(options, component, loop);
    state.counters["ms_component"] = r.Ns(0) / 1e6;
    state.counters["ms_loop"] = r.Ns(1) / 1e6;
    state.counters["ratio_vs_loop"] = r.Ratio(0, 1);
}

// A component triggered on `input` against `loop`.
template <class Loop> void Measure(benchmark::State& state, Rig& rig, int input, Loop loop)
{
    const auto component = [&]
    {
        // The trigger carries the fresh stamp; the pull after it passes 0.
        rig.c->L2R_TriggerId(rig.c->NewStamp(), input);
        benchmark::DoNotOptimize(rig.c->R2L_GetFloatArray(0, 0));
    };
    for (auto _ : state)
        component();
    Report(state, component, loop);
}

void BM_Normalise(benchmark::State& state)
{
    Rig rig(195, {});
    std::vector<float> out;
    Measure(state, rig, 0,
            [&]
            {
                const auto [lo, hi] = std::minmax_element(rig.in.begin(), rig.in.end());
                const float peak = std::max(std::fabs(*lo), std::fabs(*hi));
                const float r = 1.0f / peak;
                // The vector lives outside the lambda, so only the first call allocates.
                out.resize(rig.in.size());
                for (size_t k = 0; k < rig.in.size(); ++k)
                    out[k] = r * rig.in[k];
                benchmark::DoNotOptimize(out.data());
            });
}

void BM_Decibels(benchmark::State& state)
{
    Rig rig(229, {});
    std::vector<float> out;
    Measure(state, rig, 0,
            [&]
            {
                out.resize(rig.in.size());
                // The factor 20 / ln 10 is about 8.686, so an input of 0.5 gives about -6.02.
                for (size_t k = 0; k < rig.in.size(); ++k)
                    out[k] = std::log(rig.in[k]) * 20.0f * (1.0f / std::log(10.0f));
                benchmark::DoNotOptimize(out.data());
            });
}

void BM_Resample(benchmark::State& state)
{
    Rig rig(529, {{1, static_cast<int>(kN)}, {2, 1}});
    std::vector<float> out;
    Measure(state, rig, 0,
            [&]
            {
                const std::vector<float>& s = rig.in;
                const size_t m = s.size();
                out.assign(kN, 0.0f);
                // With m equal to kN the step is exactly 1, so f stays 0 and the output equals the
                // input, though the full interpolation is still computed.
                const float step = static_cast<float>(m - 1) / static_cast<float>(kN - 1);
                float p = 0.0f;
                for (size_t k = 0; k < kN; ++k, p += step)
                {
                    const size_t i = static_cast<size_t>(p);
                    const float f = p - static_cast<float>(i);
                    const float a = s[i % m];
                    // The modulo keeps the last point in bounds: i + 1 = 1000000 wraps to element
                    // 0.
                    out[k] = a + (s[(i + 1) % m] - a) * f;
                }
                benchmark::DoNotOptimize(out.data());
            });
}

void BM_Shift(benchmark::State& state)
{
    Rig rig(454, {{1, 12345}});
    std::vector<float> out;
    Measure(state, rig, 2,
            [&]
            {
                out.resize(rig.in.size());
                // The last 12345 elements come first: out[0] is in[987655] and out[12345] is
                // in[0]. The count must match the Rig's input 1.
                std::rotate_copy(rig.in.begin(), rig.in.end() - 12345, rig.in.end(), out.begin());
                benchmark::DoNotOptimize(out.data());
            });
}

void BM_Sort(benchmark::State& state)
{
    Rig rig(147, {});
    const auto component = [&]
    { benchmark::DoNotOptimize(rig.c->R2L_GetFloatArray(rig.c->NewStamp(), 0)); };
    std::vector<float> out;
    const auto loop = [&]
    {
        // Sorting a copy leaves the shared input unsorted for the next round; the copy is part of
        // the loop's time.
        out = rig.in;
        std::sort(out.begin(), out.end());
        benchmark::DoNotOptimize(out.data());
    };
    for (auto _ : state)
        component();
    Report(state, component, loop);
}
} // namespace

BENCHMARK(BM_Normalise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decibels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shift)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);
