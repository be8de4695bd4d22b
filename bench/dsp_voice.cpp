// A voice written in the DSP code language against the same voice by hand: a naive saw (a
// ramp that wraps by 2 when it passes 1) into a biquad with fixed coefficients, times a gain,
// four voices at distinct frequencies in the four lanes, run by the block runner in blocks of
// 256 frames. The hand loop computes the same operations in the same order with SSE
// intrinsics and its state in registers. Before timing, both run 1024 samples from a fresh
// state and must agree bit for bit in all four lanes (the benchmark fails otherwise).
// Counters: ns per sample per voice of each and their ratio (compiled over hand) with its
// range, block batches of the two alternated in one run (RoundRobinNs).
#include "bench/ReferenceVoiceLoop.h"
#include "components/code/CInstStreamCode.h"
#include "engine/CSynth.h"
#include "platform/app/RunMode.h"
#include "tests/support/StreamTestComponents.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <immintrin.h>
#include <string>
#include <vector>

namespace
{
constexpr int kFrames = 256;

// Set before the catalogue's tables are first built: the engine compiles the plugin's streams.
const bool g_runMode = (SetRunMode(kRunModePlugin), true);

constexpr float kFrequency[4] = {0.004f, 0.0071f, 0.0102f, 0.0133f};
constexpr float kB0 = 0.0675f, kB1 = 0.135f, kB2 = 0.0675f, kA1 = -1.143f, kA2 = 0.413f;
constexpr float kGain = 0.5f;

const char kProgram[] = "streamout y;\n"
                        "float f = {0.004, 0.0071, 0.0102, 0.0133};\n"
                        "float ramp, x1, x2, y1, y2, v;\n"
                        "ramp = ramp + f;\n"
                        "ramp = ramp - ((ramp > 1) & 2);\n"
                        "v = 0.0675*ramp + 0.135*x1 + 0.0675*x2 - -1.143*y1 - 0.413*y2;\n"
                        "x2 = x1; x1 = ramp; y2 = y1; y1 = v;\n"
                        "y = v*0.5;\n";

struct CompiledVoice : refvoice::CapturedEngine
{
    CompiledVoice()
    {
        code = new CInstStreamCode(154, &t.engine, t.root, 0, 0);
        code->SetText(kProgram);
        modeltest::Place(t.root, code);
        CaptureFrom(code, 1, false);
        t.engine.CompilePluginStreams(false);
    }
    bool Assembled() const { return code->GetCode() && !code->GetCode()->HasError(); }
    CInstStreamCode* code = nullptr;
};

// The same voice by hand.
struct HandVoice
{
    __m128 ramp = _mm_setzero_ps(), x1 = _mm_setzero_ps(), x2 = _mm_setzero_ps();
    __m128 y1 = _mm_setzero_ps(), y2 = _mm_setzero_ps();

    void Block(int frames, float* out)
    {
        const __m128 f = _mm_loadu_ps(kFrequency), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
        const __m128 b0 = _mm_set1_ps(kB0), b1 = _mm_set1_ps(kB1), b2 = _mm_set1_ps(kB2);
        const __m128 a1 = _mm_set1_ps(kA1), a2 = _mm_set1_ps(kA2), gain = _mm_set1_ps(kGain);
        __m128 r = ramp, p1 = x1, p2 = x2, q1 = y1, q2 = y2;
        for (int n = 0; n < frames; ++n)
        {
            r = _mm_add_ps(r, f);
            r = _mm_sub_ps(r, _mm_and_ps(_mm_cmpgt_ps(r, one), two));
            __m128 v = _mm_add_ps(_mm_mul_ps(b0, r), _mm_mul_ps(b1, p1));
            v = _mm_add_ps(v, _mm_mul_ps(b2, p2));
            v = _mm_sub_ps(v, _mm_mul_ps(a1, q1));
            v = _mm_sub_ps(v, _mm_mul_ps(a2, q2));
            p2 = p1, p1 = r, q2 = q1, q1 = v;
            _mm_storeu_ps(out + 4 * n, _mm_mul_ps(v, gain));
        }
        ramp = r, x1 = p1, x2 = p2, y1 = q1, y2 = q2;
    }
};

void BM_DspVoice(benchmark::State& state)
{
    (void)g_runMode;
    _mm_setcsr(0x1F80);
    {
        CompiledVoice compiled;
        if (!compiled.Assembled())
        {
            state.SkipWithError("the DSP program does not assemble");
            return;
        }
        HandVoice hand;
        constexpr int kCheck = 1024;
        std::vector<float> expected(4 * kCheck);
        hand.Block(kCheck, expected.data());
        for (int n = 0; n < kCheck; ++n)
        {
            compiled.Block(1);
            const auto got = compiled.Last();
            if (std::memcmp(got.data(), &expected[static_cast<size_t>(4 * n)], sizeof got) != 0)
            {
                state.SkipWithError(
                    ("compiled and hand differ at sample " + std::to_string(n)).c_str());
                return;
            }
        }
    }
    CompiledVoice compiled;
    HandVoice hand;
    std::vector<float> out(4 * kFrames);
    auto compiledBlock = [&] { compiled.Block(kFrames); };
    auto handBlock = [&]
    {
        hand.Block(kFrames, out.data());
        benchmark::DoNotOptimize(out.data());
    };
    RoundRobinOptions options;
    options.budget = std::chrono::milliseconds(1500);
    ReportRoundRobin(state, "compiled_ns", kFrames * 4.0, compiledBlock, handBlock, options);
}
BENCHMARK(BM_DspVoice)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
