// The generic maths components at work, against references measured in the same run:
// - a chain of 1000 generic Adds pulled at its end, against a hand-written function doing the
//   same 1000 additions and against the model's own pass-through chain of the same depth (the
//   cost of a connector and link hop). Counters "ratio_vs_passthrough" (goal: at most 3) and
//   "ratio_vs_handwritten": Add chain time over the pass-through chain's and the hand-written
//   function's, the three alternated in one run;
// - a FloatArray Add of 1e6 elements against a plain loop over two vectors. Counter
//   "ratio_vs_loop" (goal: at most 2), once both gave the same sums.
#include "catalogue/ComponentFactory.h"
#include "tests/support/ModelTestComponents.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace modeltest;

namespace
{
// Links two connectors as the editor does: both ends hear of the new link.
void Link(CInstCustom* module, CInst* from, int output, CInst* to, int input)
{
    CLink* link = Wire(module, from, output, to, input);
    link->m_pOutput->NotifyLinkChanged();
    link->m_pInput->NotifyLinkChanged();
}

class PassThrough : public CInst
{
  public:
    explicit PassThrough(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kFloat, 0, 3);
        AppendOutput(kFloat, 4, 3);
    }
    float R2L_GetFloat(uint32_t stamp, int) override { return m_inputs[0]->R2L_GetFloat(stamp); }
};

class Sink : public CInst
{
  public:
    explicit Sink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kFloat, 0, 3);
    }
    float Pull(uint32_t stamp) { return m_inputs[0]->R2L_GetFloat(stamp); }
};

// A source, `depth` components made by `make`, a sink.
template <class Make> struct Chain
{
    Chain(int depth, Make make)
    {
        source = Place(t.root, new TestSource(t.root, kFloat));
        source->f = 0.5f;
        CInst* previous = source;
        for (int i = 0; i < depth; ++i)
        {
            CInst* next = Place(t.root, make(t));
            Link(t.root, previous, 0, next, 0);
            previous = next;
        }
        sink = Place(t.root, new Sink(t.root));
        Link(t.root, previous, 0, sink, 0);
    }
    float Pull() { return sink->Pull(++stamp); }
    TestEngine t;
    TestSource* source;
    Sink* sink;
    uint32_t stamp = 0;
};

CInst* MakeAdd(TestEngine& t)
{
    return CreateComponentById(1042, &t.engine, t.root, 0, 0);
}
CInst* MakePass(TestEngine& t)
{
    return new PassThrough(t.root);
}

[[gnu::noinline]] float HandWrittenAdds(const float* start, const float* addends, int n)
{
    float v = *start;
    for (int i = 0; i < n; ++i)
        v = v + addends[i];
    return v;
}

constexpr int kDepth = 1000;

void BM_GenericAddChain(benchmark::State& state)
{
    Chain adds(kDepth, &MakeAdd);
    Chain passes(kDepth, &MakePass);
    std::vector<float> zeros(kDepth, 0.0f);
    const float start = 0.5f;
    for (auto _ : state)
        benchmark::DoNotOptimize(adds.Pull());
    auto add = [&] { benchmark::DoNotOptimize(adds.Pull()); };
    auto pass = [&] { benchmark::DoNotOptimize(passes.Pull()); };
    auto hand = [&] { benchmark::DoNotOptimize(HandWrittenAdds(&start, zeros.data(), kDepth)); };
    if (adds.Pull() != HandWrittenAdds(&start, zeros.data(), kDepth))
    {
        state.SkipWithError("the Add chain's sum differs from the hand-written one");
        return;
    }
    const RoundRobinResult r = RoundRobinNs(RoundRobinOptions{}, add, pass, hand);
    state.counters["ns_per_add"] = r.Ns(0) / kDepth;
    state.counters["ns_per_passthrough_hop"] = r.Ns(1) / kDepth;
    state.counters["ns_per_handwritten_add"] = r.Ns(2) / kDepth;
    state.counters["ratio_vs_passthrough"] = r.Ratio(0, 1);
    state.counters["ratio_vs_handwritten"] = r.Ratio(0, 2);
}

void BM_FloatArrayAdd(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    TestEngine t;
    CInst* add = Place(t.root, CreateComponentById(1042, &t.engine, t.root, 0, 0));
    auto* a = Place(t.root, new TestSource(t.root, kFloatArray));
    auto* b = Place(t.root, new TestSource(t.root, kFloatArray));
    std::vector<float> va(n), vb(n);
    for (size_t k = 0; k < n; ++k)
    {
        va[k] = static_cast<float>(k) * 0.5f;
        vb[k] = 1.0f - static_cast<float>(k);
    }
    a->floats = &va;
    b->floats = &vb;
    Link(t.root, a, 0, add, 0);
    Link(t.root, b, 0, add, 1);
    uint32_t stamp = 0;
    const auto pull = [&] { return add->m_outputs[0]->R2L_GetFloatArray(++stamp); };
    for (auto _ : state)
        benchmark::DoNotOptimize(pull());
    std::vector<float> out(n);
    const auto loop = [&]
    {
        for (size_t k = 0; k < n; ++k)
            out[k] = va[k] + vb[k];
        benchmark::DoNotOptimize(out.data());
    };
    loop();
    const std::vector<float>* result = pull();
    if (!result || *result != out)
    {
        state.SkipWithError("the component's sums differ from the loop's");
        return;
    }
    auto component = [&] { benchmark::DoNotOptimize(pull()); };
    state.counters["ratio_vs_loop"] =
        RoundRobinNs(RoundRobinOptions{}, component, loop).Ratio(0, 1);
}
} // namespace

BENCHMARK(BM_GenericAddChain);
BENCHMARK(BM_FloatArrayAdd)->Arg(1000000);
