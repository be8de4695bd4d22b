// What a host block costs per sample in the stream-code runner: an empty schematic (the code
// is the glue entry and exit only), and the same with 2 and 32 plugin outputs whose cells are
// copied into the host buffers after every sample. Each benchmark reports ns per sample and
// its ratio to the reference, a plain C++ loop that calls a no-op function pointer once per
// sample and copies the same number of output cells into host buffers after each call, the two
// alternated block batch by block batch in one run (RoundRobinNs). The trampoline runs the
// per-sample loop itself: entering it once per sample (with its register saves and control-word
// loads) cost 6 to 20 times as much per sample as this design when both were measured here.
#include "bench/NsPerCall.h"
#include "code/asm/CompiledCode.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "engine/CSynthStreams.h"

#include <benchmark/benchmark.h>

#include <chrono>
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

// One block of the reference loop for `outputs` outputs: per sample the no-op call, then every
// output's cell (in data memory, 16 bytes apart as the bridges allocate them) copied into its
// host buffer. The data, cell and buffer pointers escape, so the opaque call forces every
// pointer and cell to be read again each sample, as the runner reads them.
class ReferenceBlock
{
  public:
    explicit ReferenceBlock(int outputs)
        : m_data(64 + 16 * static_cast<size_t>(outputs)),
          m_buffers(static_cast<size_t>(outputs), std::vector<float>(kFrames))
    {
        for (int k = 0; k < outputs; ++k)
        {
            m_cells.push_back(reinterpret_cast<const float*>(m_data.data() + 64 + 16 * k));
            m_out.push_back(m_buffers[static_cast<size_t>(k)].data());
        }
        benchmark::DoNotOptimize(m_cells.data());
        benchmark::DoNotOptimize(m_out.data());
    }
    void operator()()
    {
        void (*call)(int32_t, void*) = g_noOp;
        const size_t outputs = m_out.size();
        for (int32_t j = 0; j < kFrames; ++j)
        {
            call(j, m_data.data());
            for (size_t k = 0; k < outputs; ++k)
                m_out[k][j] = *m_cells[k];
        }
        benchmark::ClobberMemory();
    }

  private:
    std::vector<uint8_t> m_data;
    std::vector<std::vector<float>> m_buffers;
    std::vector<const float*> m_cells;
    std::vector<float*> m_out;
};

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
    auto block = [&]
    {
        engine.ProcessBlock(nullptr, out.data(), kFrames, 0, false, true);
        benchmark::ClobberMemory();
    };
    ReferenceBlock reference(outputs);
    RoundRobinOptions options;
    options.budget = std::chrono::milliseconds(1500);
    ReportRoundRobin(state, "ns_per_sample", kFrames, block, reference, options);
    for (auto& bridge : bridges)
        engine.RemoveVstOutput(bridge.get());
}

} // namespace

// The argument is the number of plugin outputs.
BENCHMARK(BM_EmptySchematicBlock)->Arg(0)->Arg(2)->Arg(32)->Iterations(1);
