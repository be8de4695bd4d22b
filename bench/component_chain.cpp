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
// The reference: the same work without connectors and links.
struct DirectNode
{
    virtual ~DirectNode() = default;
    virtual void Trigger(uint32_t stamp) = 0;
    virtual float Pull(uint32_t stamp) = 0;
};

struct DirectPass final : DirectNode
{
    void Trigger(uint32_t stamp) override
    {
        if (static_cast<int32_t>(stamp) == last)
            return;
        last = static_cast<int32_t>(stamp);
        for (DirectNode* n : next)
            n->Trigger(stamp);
    }
    float Pull(uint32_t stamp) override { return prev ? prev->Pull(stamp) : value; }
    std::vector<DirectNode*> next;
    DirectNode* prev = nullptr;
    float value = 0.5f;
    int32_t last = -1;
};

struct DirectChain
{
    explicit DirectChain(int depth)
    {
        for (int i = 0; i < depth; ++i)
            nodes.push_back(std::make_unique<DirectPass>());
        for (int i = 0; i + 1 < depth; ++i)
        {
            nodes[static_cast<size_t>(i)]->next.push_back(nodes[static_cast<size_t>(i) + 1].get());
            nodes[static_cast<size_t>(i) + 1]->prev = nodes[static_cast<size_t>(i)].get();
        }
    }
    std::vector<std::unique_ptr<DirectPass>> nodes;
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
            sinks.push_back(Place(t.root, new TestSink(t.root)));
        for (TestSink* s : sinks)
        {
            s->stamps.reserve(1 << 20);
            Wire(t.root, previous, 0, s, 0);
        }
    }
    TestEngine t;
    TestSource* source;
    std::vector<TestSink*> sinks;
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
    {
        chain.source->Fire();
        if (chain.sinks[0]->stamps.size() > (1 << 19))
            chain.sinks[0]->stamps.clear();
    }
    state.SetItemsProcessed(state.iterations());
    DirectChain direct(static_cast<int>(state.range(0)) + 2);
    uint32_t stamp = 0;
    ReportRatio(
        state,
        [&]
        {
            chain.source->Fire();
            if (chain.sinks[0]->stamps.size() > (1 << 19))
                chain.sinks[0]->stamps.clear();
        },
        [&] { direct.nodes[0]->Trigger(++stamp); });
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
        benchmark::DoNotOptimize(chain.sinks[0]->PullFloat());
    state.SetItemsProcessed(state.iterations());
    DirectChain direct(static_cast<int>(state.range(0)) + 2);
    uint32_t stamp = 0;
    ReportRatio(
        state, [&] { benchmark::DoNotOptimize(chain.sinks[0]->PullFloat()); },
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
    {
        chain.source->Fire();
        for (TestSink* s : chain.sinks)
            if (s->stamps.size() > (1 << 19))
                s->stamps.clear();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PullFanIn(benchmark::State& state)
{
    // K sources summed at one input.
    TestEngine t;
    auto* sink = Place(t.root, new TestSink(t.root));
    for (int k = 0; k < state.range(0); ++k)
    {
        auto* s = Place(t.root, new TestSource(t.root, kFloat));
        s->f = 1.0f;
        Wire(t.root, s, 0, sink, 0);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(sink->PullFloat());
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_TriggerChain)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_TriggerDirect)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_PullChain)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_PullDirect)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_TriggerFanOut)->Arg(2)->Arg(16)->Arg(128);
BENCHMARK(BM_PullFanIn)->Arg(2)->Arg(16)->Arg(128);
