// The reference voice as compiled stream code: a saw oscillator (27) into a biquad (40) fed by
// low-pass coefficients (41), times a gain (20), four voices in the four lanes at distinct
// frequencies; N = 4 and 16 voices (N/4 such networks summed by adders, 15). Against it, in
// the same run, a hand-written loop of SSE intrinsics that computes the same maths in the same
// order (the approximate reciprocal included, coefficients on every 4th sample of the running
// counter) with its state in registers over 256-frame blocks. Before timing, both run the same
// samples from a fresh state at MXCSR 0x1F80 and must agree bit for bit in all four lanes (the
// benchmark fails otherwise). Counters: ns per sample per voice of each (compiled_ns,
// reference_ns) and their ratio (compiled over reference) with its range, block batches of the
// two alternated in one run (RoundRobinNs).
#include "bench/ReferenceVoiceLoop.h"
#include "code/asm/CompiledCode.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/RunMode.h"
#include "tests/support/StreamTestComponents.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <ctime>
#include <immintrin.h>
#include <string>
#include <vector>

namespace
{
using namespace refvoice;

constexpr int kFrames = 256;

// The plugin run mode, in which the engine compiles the plugin's streams; set before the
// catalogue's tables are first built.
const bool g_runMode = (SetRunMode(kRunModePlugin), true);

// N/4 networks summed in one engine, read by a capture end point.
struct CompiledVoices : CapturedEngine
{
    explicit CompiledVoices(int groups)
    {
        using modeltest::Place;
        using modeltest::Wire;
        CInst* sum = nullptr;
        for (int g = 0; g < groups; ++g)
        {
            CInst* saw = Add(27);
            CInst* coefs = Add(41);
            CInst* biquad = Add(40);
            CInst* gain = Add(20);
            Wire(t.root, Place(t.root, new BenchConstant(t.root, Frequencies(g))), 0, saw, 0);
            Wire(t.root, Place(t.root, new BenchConstant(t.root, kCutoff)), 0, coefs, 0);
            Wire(t.root, Place(t.root, new BenchConstant(t.root, kResonance)), 0, coefs, 1);
            Wire(t.root, saw, 0, biquad, 0);
            for (int j = 0; j < 5; ++j)
                Wire(t.root, coefs, j, biquad, j + 1);
            Wire(t.root, biquad, 0, gain, 0);
            Wire(t.root, Place(t.root, new BenchConstant(t.root, kGain)), 0, gain, 1);
            if (!sum)
                sum = gain;
            else
            {
                CInst* add = Add(15);
                Wire(t.root, sum, 0, add, 0);
                Wire(t.root, gain, 0, add, 1);
                sum = add;
            }
        }
        CaptureFrom(sum, 0, false);
        t.engine.CompilePluginStreams(false);
    }
};

void BM_ReferenceVoice(benchmark::State& state)
{
    (void)g_runMode;
    const int voices = static_cast<int>(state.range(0));
    const int groups = voices / 4;
    _mm_setcsr(0x1F80);

    // Bit for bit first: one sample per block for the compiled code (so its capture shows
    // every sample), against the reference from the same counter.
    {
        CompiledVoices compiled(groups);
        ReferenceVoices reference(groups);
        constexpr int kCheck = 1024;
        std::vector<float> expected(4 * kCheck);
        reference.Block(0, kCheck, expected.data());
        for (int n = 0; n < kCheck; ++n)
        {
            compiled.Block(1);
            const auto got = compiled.Last();
            if (std::memcmp(got.data(), &expected[static_cast<size_t>(4 * n)], sizeof got) != 0)
            {
                state.SkipWithError(
                    ("compiled and reference differ at sample " + std::to_string(n)).c_str());
                return;
            }
        }
    }

    CompiledVoices compiled(groups);
    ReferenceVoices reference(groups);
    std::vector<float> out(4 * kFrames);
    auto compiledBlock = [&] { compiled.Block(kFrames); };
    uint32_t counter = 0;
    auto referenceBlock = [&]
    {
        reference.Block(counter, kFrames, out.data());
        counter += kFrames;
        benchmark::DoNotOptimize(out.data());
    };
    RoundRobinOptions options;
    options.budget = std::chrono::milliseconds(1500);
    ReportRoundRobin(state, "compiled_ns", static_cast<double>(kFrames) * voices, compiledBlock,
                     referenceBlock, options);
}
BENCHMARK(BM_ReferenceVoice)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
