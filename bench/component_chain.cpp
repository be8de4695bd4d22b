// Triggers and pulls per second through chains and fan-outs of components joined by
// connectors and links, against a direct virtual-call chain of the same depth: the ratio is
// what connectors and links cost on every hop. Each benchmark reports items per second (one
// item = one trigger or pull sent into the chain).
#include "tests/support/ModelTestComponents.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace modeltest;

namespace
{
// The reference: the same work without connectors and links, as a chain of virtual calls
// (one call per node, as the component chain makes one component call per hop). The nodes
// are three classes, as the component chain has a source, pass-throughs and a sink, and they
// are kept out of line: with one final class the compiler folded the whole chain into a loop
// without calls (a pull of 12 nodes took 2.4 ns), which measured no call at all.
struct DirectNode
{
    virtual ~DirectNode() = default;
    virtual void Trigger(uint32_t stamp) = 0;
    virtual float Pull(uint32_t stamp) = 0;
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
    float value = 0.5f;
};

struct DirectPass final : DirectNode
{
    [[gnu::noinline]] void Trigger(uint32_t stamp) override
    {
        if (static_cast<int32_t>(stamp) == last)
            return;
        last = static_cast<int32_t>(stamp);
        for (DirectNode* n : next)
            n->Trigger(stamp);
    }
    [[gnu::noinline]] float Pull(uint32_t stamp) override { return prev->Pull(stamp); }
    int32_t last = -1;
};

struct DirectSink final : DirectNode
{
    [[gnu::noinline]] void Trigger(uint32_t) override { ++triggers; }
    [[gnu::noinline]] float Pull(uint32_t stamp) override { return prev->Pull(stamp); }
    long triggers = 0;
};

// A source, `passes` pass-throughs and a sink.
struct DirectChain
{
    explicit DirectChain(int passes)
    {
        nodes.push_back(std::make_unique<DirectSource>());
        for (int i = 0; i < passes; ++i)
            nodes.push_back(std::make_unique<DirectPass>());
        nodes.push_back(std::make_unique<DirectSink>());
        for (size_t i = 0; i + 1 < nodes.size(); ++i)
        {
            nodes[i]->next.push_back(nodes[i + 1].get());
            nodes[i + 1]->prev = nodes[i].get();
        }
    }
    std::vector<std::unique_ptr<DirectNode>> nodes;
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

// The chain's end: counts triggers and pulls its input. Like the reference's sink it keeps
// no record per trigger, so the measure is the hops and not the sink's bookkeeping.
class CountingSink : public CInst
{
  public:
    explicit CountingSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kFloat, 0, 3);
    }
    void L2R_TriggerId(uint32_t, int) override { ++triggers; }
    float Pull(uint32_t stamp) { return m_inputs[0]->R2L_GetFloat(stamp); }
    long triggers = 0;
};

struct ComponentChain
{
    ComponentChain(int depth, int fanOut)
    {
        source = Place(t.root, new TestSource(t.root, kFloat));
        source->f = 0.5f;
        CInst* previous = source;
        for (int i = 0; i < depth; ++i)
        {
            auto* pass = Place(t.root, new PassThrough(t.root));
            Wire(t.root, previous, 0, pass, 0);
            previous = pass;
        }
        for (int k = 0; k < fanOut; ++k)
            sinks.push_back(Place(t.root, new CountingSink(t.root)));
        for (CountingSink* s : sinks)
            Wire(t.root, previous, 0, s, 0);
    }
    // Both chains take their stamps from a plain counter, so neither pays for stamping.
    void Fire() { source->m_outputs[0]->L2R_TriggerId(++stamp); }
    float Pull() { return sinks[0]->Pull(++stamp); }
    TestEngine t;
    TestSource* source;
    std::vector<CountingSink*> sinks;
    uint32_t stamp = 0;
};

// Nanoseconds per call of f, over enough calls to pass a few milliseconds.
template <class F> double NsPerCall(F f)
{
    using Clock = std::chrono::steady_clock;
    for (int warm = 0; warm < 100; ++warm)
        f();
    long calls = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    do
    {
        for (int i = 0; i < 100; ++i)
            f();
        calls += 100;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(20));
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(calls);
}

// Adds the counter ratio_vs_direct: component chain time over direct chain time, same depth.
template <class Chain, class Direct>
void ReportRatio(benchmark::State& state, Chain chainCall, Direct directCall)
{
    state.counters["ratio_vs_direct"] = NsPerCall(chainCall) / NsPerCall(directCall);
}

void BM_TriggerChain(benchmark::State& state)
{
    ComponentChain chain(static_cast<int>(state.range(0)), 1);
    for (auto _ : state)
        chain.Fire();
    state.SetItemsProcessed(state.iterations());
    DirectChain direct(static_cast<int>(state.range(0)));
    uint32_t stamp = 0;
    ReportRatio(
        state, [&] { chain.Fire(); }, [&] { direct.nodes[0]->Trigger(++stamp); });
}

void BM_TriggerDirect(benchmark::State& state)
{
    DirectChain chain(static_cast<int>(state.range(0)));
    uint32_t stamp = 0;
    for (auto _ : state)
        chain.nodes[0]->Trigger(++stamp);
    state.SetItemsProcessed(state.iterations());
}

void BM_PullChain(benchmark::State& state)
{
    ComponentChain chain(static_cast<int>(state.range(0)), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(chain.Pull());
    state.SetItemsProcessed(state.iterations());
    DirectChain direct(static_cast<int>(state.range(0)));
    uint32_t stamp = 0;
    ReportRatio(
        state, [&] { benchmark::DoNotOptimize(chain.Pull()); },
        [&] { benchmark::DoNotOptimize(direct.nodes.back()->Pull(++stamp)); });
}

void BM_PullDirect(benchmark::State& state)
{
    DirectChain chain(static_cast<int>(state.range(0)));
    uint32_t stamp = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(chain.nodes.back()->Pull(++stamp));
    state.SetItemsProcessed(state.iterations());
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

BENCHMARK(BM_TriggerChain)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_TriggerDirect)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_PullChain)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_PullDirect)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_TriggerFanOut)->Arg(2)->Arg(16)->Arg(128);
BENCHMARK(BM_PullFanIn)->Arg(2)->Arg(16)->Arg(128);
