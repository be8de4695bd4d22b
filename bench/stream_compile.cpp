// The stream compile of networks of 10, 100 and 1000 template stream components (a constant
// source, pass-throughs, a capture end point and the plugin output): the full compile's cost
// per component (ns_per_component; the templates are assembled once and cached, so nothing
// here is re-assembled) and its growth, the cost per component at n over that at n / 10, the
// two networks compiled alternately in one run (growth_vs_tenth, 1 is linear); the recompile
// after one link change against a compile of the same network with nothing changed, the two
// alternated (ratio_vs_full); and whether building a second network of the same templates hit
// the template cache instead of assembling again (template_cache_hit, 1 when every key was
// hit).
#include "bench/NsPerCall.h"
#include "code/asm/CodeCache.h"
#include "schematic/CLink.h"
#include "tests/support/StreamTestComponents.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace streamtest;
using modeltest::Place;
using modeltest::Wire;

namespace
{
using Clock = std::chrono::steady_clock;

// constant -> pass x (n - 2) -> capture, the last pass also feeding the plugin output.
struct Network
{
    explicit Network(int components)
    {
        output = Place(t.root, new TestStreamOutput(t.root));
        t.engine.AddVstOutput(output);
        CInst* last = Place(t.root, NewConstant(t.root));
        for (int i = 0; i < components - 2; ++i)
        {
            CInst* pass = Place(t.root, NewPass(t.root));
            Wire(t.root, last, 0, pass, 0);
            passes.push_back(pass);
            last = pass;
        }
        auto* capture = Place(t.root, new TestStreamCapture(t.root));
        Wire(t.root, last, 0, capture, 0);
        outputLink = Wire(t.root, last, 0, output, 0);
    }
    ~Network() { t.engine.RemoveVstOutput(output); }
    // The plugin output moves between the last two passes.
    void ChangeOneLink()
    {
        if (passes.size() < 2)
            return;
        CInst* from = outputLink->m_pOutput->m_pOwner == passes.back() ? passes[passes.size() - 2]
                                                                       : passes.back();
        // Out of the input's list, then out of the output's and the module's, and deleted.
        outputLink->m_pInput->RemoveLink(outputLink);
        outputLink->RemoveEverywhere();
        outputLink = Wire(t.root, from, 0, output, 0);
    }
    void Compile() { t.engine.CompilePluginStreams(false); }

    modeltest::TestEngine t;
    TestStreamOutput* output;
    std::vector<CInst*> passes;
    CLink* outputLink = nullptr;
};

void BM_FullCompile(benchmark::State& state)
{
    const int components = static_cast<int>(state.range(0));
    Network n(components);
    for (auto _ : state)
        n.Compile();
    auto full = [&] { n.Compile(); };
    if (components >= 100)
    {
        Network tenth(components / 10);
        auto small = [&] { tenth.Compile(); };
        const RoundRobinResult r = RoundRobinNs(RoundRobinOptions{}, full, small);
        state.counters["ns_per_component"] = r.Ns(0) / components;
        state.counters["growth_vs_tenth"] = r.Ratio(0, 1) / 10;
    }
    else
    {
        state.counters["ns_per_component"] =
            RoundRobinNs(RoundRobinOptions{}, full).Ns(0) / components;
    }
    state.SetItemsProcessed(state.iterations() * components);
}

void BM_RecompileAfterLinkChange(benchmark::State& state)
{
    const int components = static_cast<int>(state.range(0));
    Network n(components);
    n.Compile();
    // Each round times a compile after one link changed and, as its reference, a compile of
    // the same network with nothing changed; both are summed over the same rounds.
    double changed = 0, unchanged = 0;
    auto timed = [&](double* sum)
    {
        const auto start = Clock::now();
        n.Compile();
        *sum += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        n.ChangeOneLink();
        state.ResumeTiming();
        timed(&changed);
        state.PauseTiming();
        timed(&unchanged);
        state.ResumeTiming();
    }
    state.counters["ratio_vs_full"] = changed / unchanged;
    state.SetItemsProcessed(state.iterations() * components);
}

void BM_SecondNetworkHitsTheTemplateCache(benchmark::State& state)
{
    const int components = static_cast<int>(state.range(0));
    Network first(components);
    const CompiledCode* cached[] = {FindCachedCode(kConstantKey), FindCachedCode(kPassKey),
                                    FindCachedCode(kCaptureKey)};
    for (auto _ : state)
    {
        Network second(components);
        second.Compile();
    }
    const bool hit = FindCachedCode(kConstantKey) == cached[0] &&
                     FindCachedCode(kPassKey) == cached[1] &&
                     FindCachedCode(kCaptureKey) == cached[2];
    state.counters["template_cache_hit"] = hit ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * components);
}
} // namespace

BENCHMARK(BM_FullCompile)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_RecompileAfterLinkChange)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_SecondNetworkHitsTheTemplateCache)->Arg(10)->Arg(100)->Arg(1000);
