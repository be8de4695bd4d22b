// What a host block costs per sample in the stream-code runner: an empty schematic (the code
// is the glue entry and exit only), and the same with 2 and 32 plugin outputs whose cells are
// copied into the host buffers after every sample. Each benchmark reports ns per sample and
// its ratio to the reference, a plain C++ loop that calls a no-op function pointer once per
// sample and copies the same number of output cells into host buffers after each call,
// measured in the same run and the same way (the best of five rounds of this thread's CPU
// time). The trampoline runs the
// per-sample loop itself: entering it once per sample (with its register saves and control-word
// loads) cost 6 to 20 times as much per sample as this design when both were measured here.
#include "bench/NsPerCall.h"
#include "code/asm/CompiledCode.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "engine/CSynthStreams.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr int kFrames = 256;

// An output bridge with a cell of its own and no code.
class BenchOutput : public CInst, public IPluginAudioOutput
{
  public:
    BenchOutput() : CInst(0, nullptr, nullptr, 0, 0) {}
    int GetDataOffset() override { return offset; }
    void AllocateOffsets(uint32_t, int* next) override
    {
        offset = *next;
        *next += 16;
    }
    void CompileInput(uint32_t, uint8_t*, int, StreamCodeBuffer*, int*) override {}
    void InitInputData(uint32_t, CSoundProcess*, int) override {}
    int offset = -1;
};

__attribute__((noinline)) void NoOp(int32_t counter, void* data)
{
    benchmark::DoNotOptimize(counter);
    benchmark::DoNotOptimize(data);
}
void (*volatile g_noOp)(int32_t, void*) = &NoOp;

// The best of five rounds of run(), in ns per sample of this thread's CPU time, for the block
// and its reference alike.
template <class Run> double BestNsPerSample(double samplesPerRound, Run run)
{
    return BestNs(run) / samplesPerRound;
}

// ns per sample of a plain loop of no-op calls, the reference without outputs.
double NoOpReferenceNsPerSample()
{
    std::vector<uint8_t> data(64);
    constexpr int kSamples = 20000000;
    return BestNsPerSample(kSamples,
                           [&]
                           {
                               void (*call)(int32_t, void*) = g_noOp;
                               for (int32_t j = 0; j < kSamples; ++j)
                                   call(j, data.data());
                           });
}

// ns per sample of the reference loop for `outputs` outputs, measured once per count: per
// sample the no-op call, then every output's cell (in data memory, 16 bytes apart as the
// bridges allocate them) copied into its host buffer. The data, cell and buffer pointers
// escape, so the opaque call forces every pointer and cell to be read again each sample, as
// the runner reads them.
double ReferenceNsPerSample(int outputs)
{
    static std::vector<double> measured(64, -1.0);
    double& ns = measured[static_cast<size_t>(outputs)];
    if (ns >= 0.0)
        return ns;
    if (outputs == 0)
        return ns = NoOpReferenceNsPerSample();
    std::vector<uint8_t> data(64 + 16 * static_cast<size_t>(outputs));
    std::vector<const float*> cells;
    std::vector<std::vector<float>> buffers(static_cast<size_t>(outputs),
                                            std::vector<float>(kFrames));
    std::vector<float*> out;
    for (int k = 0; k < outputs; ++k)
    {
        cells.push_back(reinterpret_cast<const float*>(data.data() + 64 + 16 * k));
        out.push_back(buffers[static_cast<size_t>(k)].data());
    }
    benchmark::DoNotOptimize(cells.data());
    benchmark::DoNotOptimize(out.data());
    constexpr int kBlocks = 80000;
    return ns = BestNsPerSample(static_cast<double>(kBlocks) * kFrames,
                                [&]
                                {
                                    for (int b = 0; b < kBlocks; ++b)
                                    {
                                        void (*call)(int32_t, void*) = g_noOp;
                                        for (int32_t j = 0; j < kFrames; ++j)
                                        {
                                            call(j, data.data());
                                            for (int k = 0; k < outputs; ++k)
                                                out[static_cast<size_t>(k)][j] =
                                                    *cells[static_cast<size_t>(k)];
                                        }
                                        benchmark::ClobberMemory();
                                    }
                                });
}

void BM_EmptySchematicBlock(benchmark::State& state)
{
    const int outputs = static_cast<int>(state.range(0));
    SetLastMaxCodeSize(500000);
    CSynth engine;
    std::vector<std::unique_ptr<BenchOutput>> bridges;
    for (int k = 0; k < outputs; ++k)
    {
        bridges.push_back(std::make_unique<BenchOutput>());
        engine.AddVstOutput(bridges.back().get());
    }
    engine.CompilePluginStreams(false);
    std::vector<std::vector<float>> buffers(static_cast<size_t>(outputs),
                                            std::vector<float>(kFrames));
    std::vector<float*> out;
    for (auto& b : buffers)
        out.push_back(b.data());
    const double reference = ReferenceNsPerSample(outputs);
    constexpr int kBlocks = 20000;
    double nsPerSample = 0.0;
    for (auto _ : state)
        nsPerSample = BestNsPerSample(static_cast<double>(kBlocks) * kFrames,
                                      [&]
                                      {
                                          for (int b = 0; b < kBlocks; ++b)
                                          {
                                              engine.ProcessBlock(nullptr, out.data(), kFrames, 0,
                                                                  false, true);
                                              benchmark::ClobberMemory();
                                          }
                                      });
    state.SetItemsProcessed(state.iterations() * 5 * kBlocks * kFrames);
    state.counters["ns_per_sample"] = nsPerSample;
    state.counters["reference_ns"] = reference;
    state.counters["ratio"] = nsPerSample / reference;
    for (auto& bridge : bridges)
        engine.RemoveVstOutput(bridge.get());
}

void BM_ReferenceNoOpLoop(benchmark::State& state)
{
    std::vector<uint8_t> data(64);
    const double start = ThreadCpuNs();
    for (auto _ : state)
    {
        void (*call)(int32_t, void*) = g_noOp;
        for (int32_t j = 0; j < kFrames; ++j)
            call(j, data.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["ns_per_sample"] =
        (ThreadCpuNs() - start) / (static_cast<double>(state.iterations()) * kFrames);
}
} // namespace

BENCHMARK(BM_ReferenceNoOpLoop);
// The argument is the number of plugin outputs.
BENCHMARK(BM_EmptySchematicBlock)->Arg(0)->Arg(2)->Arg(32)->Iterations(1);
