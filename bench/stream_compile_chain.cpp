// The stream compile (CSynth::CompilePluginStreams: offsets, code generation, the optimiser and
// the data) of a chain of n real stream primitives, n = 100, 1,000 and 10,000, with the stream
// code optimiser on and off (the chain of tests/support/PrimitiveChain.h: adders, multipliers,
// one-sample delays and subtracters, one stretch of straight code). Each size is compiled
// alternately with the chain a tenth its size, round-robin in one run (bench/NsPerCall.h), this
// thread's CPU time. Counters: "ms" (one compile of n), "tenth_ms" (one of n / 10) and "growth"
// (the median of the rounds' ratios of the two, the growth per decade: 10 is linear), "growth_lo"
// and "growth_hi" (their range).
#include "bench/NsPerCall.h"
#include "code/asm/StreamCodeOptimiser.h"
#include "platform/app/RunMode.h"
#include "tests/support/PrimitiveChain.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Set before the catalogue's tables are first built: the engine compiles the plugin's streams.
const bool g_runMode = (SetRunMode(kRunModePlugin), true);

struct Chain
{
    explicit Chain(int primitives) { streamtest::BuildPrimitiveChain(t, primitives); }
    void Compile() { t.engine.CompilePluginStreams(false); }

    modeltest::TestEngine t;
};

using streamtest::OptimiserSwitch;

void BM_ChainCompile(benchmark::State& state)
{
    (void)g_runMode;
    const int n = static_cast<int>(state.range(0));
    OptimiserSwitch optimiser(state.range(1) != 0);
    Chain chain(n), tenth(n / 10);
    auto full = [&] { chain.Compile(); };
    auto small = [&] { tenth.Compile(); };
    RoundRobinOptions o;
    o.rounds = 9;
    o.warmUp = 1;
    o.budget = std::chrono::milliseconds(1000);
    RoundRobinResult r;
    for (auto _ : state)
        r = RoundRobinNs(o, full, small);
    state.counters["ms"] = r.Ns(0) / 1e6;
    state.counters["tenth_ms"] = r.Ns(1) / 1e6;
    state.counters["growth"] = r.Ratio(0, 1);
    state.counters["growth_lo"] = r.RatioLow(0, 1);
    state.counters["growth_hi"] = r.RatioHigh(0, 1);
}
} // namespace

BENCHMARK(BM_ChainCompile)
    ->ArgNames({"n", "optimise"})
    ->ArgsProduct({{100, 1000, 10000}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
