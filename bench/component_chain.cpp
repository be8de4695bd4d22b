// Triggers and pulls through chains of components joined by connectors and links, against
// direct virtual-call chains of the same depth doing the same work, timed round-robin in one
// run (bench/NsPerCall.h). Counters: "ratio" (the median of the rounds' chain time over
// reference time), "ratio_lo" and "ratio_hi" (their range), "ns_per_hop" and "ref_ns_per_hop".
//
// - TriggerChain / PullChain: pass-throughs that only forward (the plumbing alone);
// - FloatInvTrigger / FloatInvPull: the real Float Inv component (305), which passes a trigger
//   on once per stamp and negates its input at every pull; the reference nodes do the same;
// - FloatInvDelivered: a value delivered through Float Invs the way this model does it (a
//   trigger forward to the sink, which pulls the value back through the chain), against a
//   chain delivering it the way message-passing dataflow systems do (the value travels with
//   the call and each node negates and sends it on).
#include "catalogue/ComponentFactory.h"
#include "components/values/CInstFloatOps.h"
#include "tests/support/ModelTestComponents.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace modeltest;

namespace
{
// The reference: the same work without connectors and links, as a chain of virtual calls
// (one call per node, as the component chain makes one component call per hop). The nodes
// are several classes, as the component chain has a source, pass-throughs and a sink, and they
// are kept out of line: with one final class the compiler folded the whole chain into a loop
// without calls (a pull of 12 nodes took 2.4 ns), which measured no call at all.
struct DirectNode
{
    virtual ~DirectNode() = default;
    virtual void Trigger(uint32_t stamp) = 0;
    virtual float Pull(uint32_t stamp) = 0;
    // The value passed with the call, as message-passing systems deliver it.
    virtual void Send(float value) = 0;
    std::vector<DirectNode*> next;
    DirectNode* prev = nullptr;
};

struct DirectSource final : DirectNode
{
    [[gnu::noinline]] void Trigger(uint32_t stamp) override
    {
        for (DirectNode* n : next)
            n->Trigger(stamp);
    }
    [[gnu::noinline]] float Pull(uint32_t) override { return value; }
    [[gnu::noinline]] void Send(float) override
    {
        for (DirectNode* n : next)
            n->Send(value);
    }
    float value = 0.5f;
};

// Passes a trigger on once per stamp; a pull is passed on unchanged (pass-through) or negated
// as Float Inv does (Inv).
template <bool Inv> struct DirectPass final : DirectNode
{
    [[gnu::noinline]] void Trigger(uint32_t stamp) override
    {
        if (static_cast<int32_t>(stamp) == last)
            return;
        last = static_cast<int32_t>(stamp);
        for (DirectNode* n : next)
            n->Trigger(stamp);
    }
    [[gnu::noinline]] float Pull(uint32_t stamp) override
    {
        if constexpr (Inv)
        {
            const float x = prev->Pull(stamp);
            return x == 0.0f ? 0.0f : -x;
        }
        else
            return prev->Pull(stamp);
    }
    [[gnu::noinline]] void Send(float value) override
    {
        const float out = Inv ? (value == 0.0f ? 0.0f : -value) : value;
        for (DirectNode* n : next)
            n->Send(out);
    }
    int32_t last = -1;
};

struct DirectSink final : DirectNode
{
    [[gnu::noinline]] void Trigger(uint32_t) override { ++triggers; }
    [[gnu::noinline]] float Pull(uint32_t stamp) override { return prev->Pull(stamp); }
    [[gnu::noinline]] void Send(float value) override { received = value; }
    long triggers = 0;
    float received = 0;
};

// A source, `passes` pass-throughs and a sink.
template <bool Inv> struct DirectChain
{
    explicit DirectChain(int passes)
    {
        nodes.push_back(std::make_unique<DirectSource>());
        for (int i = 0; i < passes; ++i)
            nodes.push_back(std::make_unique<DirectPass<Inv>>());
        nodes.push_back(std::make_unique<DirectSink>());
        for (size_t i = 0; i + 1 < nodes.size(); ++i)
        {
            nodes[i]->next.push_back(nodes[i + 1].get());
            nodes[i + 1]->prev = nodes[i].get();
        }
    }
    void Trigger() { nodes.front()->Trigger(++stamp); }
    float Pull() { return nodes.back()->Pull(++stamp); }
    float Deliver()
    {
        nodes.front()->Send(0.0f);
        return static_cast<DirectSink*>(nodes.back().get())->received;
    }
    std::vector<std::unique_ptr<DirectNode>> nodes;
    uint32_t stamp = 0;
};

// A pass-through that neither records nor renews stamps, so the measure is the plumbing.
class PassThrough : public CInst
{
  public:
    explicit PassThrough(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kFloat, 0, 3);
        AppendOutput(kFloat, 4, 3);
    }
    void L2R_TriggerId(uint32_t stamp, int) override
    {
        if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_last))
            m_outputs[0]->L2R_TriggerId(stamp);
    }
    float R2L_GetFloat(uint32_t stamp, int) override { return m_inputs[0]->R2L_GetFloat(stamp); }

  private:
    int32_t m_last = -1;
};

// The chain's end: counts triggers and pulls its input; with `pullOnTrigger` each trigger
// pulls the value back (the delivery of this model). Like the reference's sink it keeps no
// record per trigger, so the measure is the hops and not the sink's bookkeeping.
class CountingSink : public CInst
{
  public:
    explicit CountingSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kFloat, 0, 3);
    }
    void L2R_TriggerId(uint32_t stamp, int) override
    {
        ++triggers;
        if (pullOnTrigger)
            received = m_inputs[0]->R2L_GetFloat(stamp);
    }
    float Pull(uint32_t stamp) { return m_inputs[0]->R2L_GetFloat(stamp); }
    long triggers = 0;
    bool pullOnTrigger = false;
    float received = 0;
};

// A source, `depth` components (pass-throughs, or real Float Invs made by the factory) and
// `fanOut` sinks, linked as the editor links them.
struct ComponentChain
{
    ComponentChain(int depth, int fanOut, bool floatInv = false)
    {
        source = Place(t.root, new TestSource(t.root, kFloat));
        source->f = 0.5f;
        CInst* previous = source;
        for (int i = 0; i < depth; ++i)
        {
            CInst* c = floatInv
                           ? CreateComponentById(CInstFloatInv::kTypeId, &t.engine, t.root, 0, 0)
                           : new PassThrough(t.root);
            Place(t.root, c);
            Link(previous, c);
            previous = c;
        }
        for (int k = 0; k < fanOut; ++k)
            sinks.push_back(Place(t.root, new CountingSink(t.root)));
        for (CountingSink* s : sinks)
            Link(previous, s);
    }
    void Link(CInst* from, CInst* to)
    {
        CLink* link = Wire(t.root, from, 0, to, 0);
        link->m_pOutput->NotifyLinkChanged();
        link->m_pInput->NotifyLinkChanged();
    }
    // Both chains take their stamps from a plain counter, so neither pays for stamping.
    void Fire() { source->m_outputs[0]->L2R_TriggerId(++stamp); }
    float Pull() { return sinks[0]->Pull(++stamp); }
    float Deliver()
    {
        Fire();
        return sinks[0]->received;
    }
    TestEngine t;
    TestSource* source;
    std::vector<CountingSink*> sinks;
    uint32_t stamp = 0;
};

// The round-robin counters; `hops` calls per item turn times per call into times per hop.
template <class Path, class Reference>
void ReportRatio(benchmark::State& state, double hops, Path path, Reference reference)
{
    RoundRobinOptions options;
    options.rounds = 21;
    const RoundRobinResult r = RoundRobinNs(options, path, reference);
    state.counters["ratio"] = r.Ratio(0, 1);
    state.counters["ratio_lo"] = r.RatioLow(0, 1);
    state.counters["ratio_hi"] = r.RatioHigh(0, 1);
    state.counters["ns_per_hop"] = r.Ns(0) / hops;
    state.counters["ref_ns_per_hop"] = r.Ns(1) / hops;
}

template <bool FloatInv> void BM_Trigger(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    ComponentChain chain(depth, 1, FloatInv);
    DirectChain<FloatInv> direct(depth);
    for (auto _ : state)
        chain.Fire();
    state.SetItemsProcessed(state.iterations());
    ReportRatio(
        state, depth + 1, [&] { chain.Fire(); }, [&] { direct.Trigger(); });
    if (chain.sinks[0]->triggers == 0 || direct.nodes.empty())
        state.SkipWithError("the trigger did not arrive");
}

template <bool FloatInv> void BM_Pull(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    ComponentChain chain(depth, 1, FloatInv);
    DirectChain<FloatInv> direct(depth);
    if (chain.Pull() != direct.Pull())
        state.SkipWithError("the chain and the reference answer differently");
    for (auto _ : state)
        benchmark::DoNotOptimize(chain.Pull());
    state.SetItemsProcessed(state.iterations());
    ReportRatio(
        state, depth + 1, [&] { benchmark::DoNotOptimize(chain.Pull()); },
        [&] { benchmark::DoNotOptimize(direct.Pull()); });
}

void BM_FloatInvDelivered(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    ComponentChain chain(depth, 1, true);
    chain.sinks[0]->pullOnTrigger = true;
    DirectChain<true> direct(depth);
    if (chain.Deliver() != direct.Deliver())
        state.SkipWithError("the chain and the reference deliver different values");
    for (auto _ : state)
        benchmark::DoNotOptimize(chain.Deliver());
    state.SetItemsProcessed(state.iterations());
    // Per link of the chain: the value crosses each link once in the reference, the trigger
    // and the pull each once in the chain.
    ReportRatio(
        state, depth + 1, [&] { benchmark::DoNotOptimize(chain.Deliver()); },
        [&] { benchmark::DoNotOptimize(direct.Deliver()); });
}

void BM_TriggerFanOut(benchmark::State& state)
{
    ComponentChain chain(1, static_cast<int>(state.range(0)));
    for (auto _ : state)
        chain.Fire();
    state.SetItemsProcessed(state.iterations());
}

void BM_PullFanIn(benchmark::State& state)
{
    // K sources summed at one input.
    TestEngine t;
    auto* sink = Place(t.root, new CountingSink(t.root));
    for (int k = 0; k < state.range(0); ++k)
    {
        auto* s = Place(t.root, new TestSource(t.root, kFloat));
        s->f = 1.0f;
        Wire(t.root, s, 0, sink, 0);
    }
    uint32_t stamp = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sink->Pull(++stamp));
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_Trigger<false>)->Name("BM_TriggerChain")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Pull<false>)->Name("BM_PullChain")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Trigger<true>)->Name("BM_FloatInvTrigger")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Pull<true>)->Name("BM_FloatInvPull")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FloatInvDelivered)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_TriggerFanOut)->Arg(2)->Arg(16)->Arg(128);
BENCHMARK(BM_PullFanIn)->Arg(2)->Arg(16)->Arg(128);
