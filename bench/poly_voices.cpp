// The reference voice as poly code: a voice source's frequency into the reference voice (saw,
// low-pass biquad, gain) in voice code, summed into the main process by a poly-to-mono end
// point; 16 and 256 voices (4 and 64 voice processes) started as one chord before the run.
// Against it, in the same run, the hand SSE loop of bench/ReferenceVoiceLoop.h for each
// process's four voices, summed in the dispatcher's order (the last process first, then the
// cross-lane sum). Both must agree bit for bit over 1024 samples before timing. Counters: ns
// per sample per voice of each and their ratio (compiled over reference, block batches of the
// two alternated in one run: RoundRobinNs) with its range; chord_us, the time to start the 16-note
// chord in one block (the first 16 voices of a fresh engine, new processes included).
#include "bench/ReferenceVoiceLoop.h"
#include "components/stream/poly/CInstStreamPolyToMonoBase.h"
#include "components/stream/poly/CInstVoicesToPoly.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/RunMode.h"
#include "tests/support/StreamTestComponents.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

namespace
{
using namespace refvoice;
constexpr int kFrames = 256;
const bool g_runMode = (SetRunMode(kRunModePlugin), true);

int NoteOf(int voice)
{
    return 30 + voice % 60;
}

struct PolyVoices : CapturedEngine
{
    explicit PolyVoices(int voices)
    {
        using modeltest::Place;
        using modeltest::Wire;
        source = static_cast<CInstVoicesToPoly*>(Add(CInstVoicesToPoly::kTypeId));
        CInst* saw = Add(27);
        CInst* coefs = Add(41);
        CInst* biquad = Add(40);
        CInst* gain = Add(20);
        sum = static_cast<CInstStreamPolyToMonoBase*>(Add(8));
        Wire(t.root, source, 0, saw, 0);
        Wire(t.root, Place(t.root, new BenchConstant(t.root, kCutoff)), 0, coefs, 0);
        Wire(t.root, Place(t.root, new BenchConstant(t.root, kResonance)), 0, coefs, 1);
        Wire(t.root, saw, 0, biquad, 0);
        for (int j = 0; j < 5; ++j)
            Wire(t.root, coefs, j, biquad, j + 1);
        Wire(t.root, biquad, 0, gain, 0);
        Wire(t.root, Place(t.root, new BenchConstant(t.root, kGain)), 0, gain, 1);
        Wire(t.root, gain, 0, sum, 0);
        CaptureFrom(sum, 0, true);
        t.engine.CompilePluginStreams(false);
        const double start = ThreadCpuNs();
        for (int v = 0; v < voices; ++v)
        {
            source->L2R_VoiceNew(t.engine.NewStamp(), v + 1, NoteOf(v), 100, 0, nullptr, 0);
            if (v == 15)
                chordNs = ThreadCpuNs() - start;
        }
    }
    CInstVoicesToPoly* source = nullptr;
    CInstStreamPolyToMonoBase* sum = nullptr;
    double chordNs = 0;
};

// The voices' frequencies as the end points write them, four voices per process.
std::vector<std::array<float, 4>> VoiceFrequencies(int voices)
{
    std::vector<std::array<float, 4>> f(static_cast<size_t>(voices / 4));
    for (int v = 0; v < voices; ++v)
        f[static_cast<size_t>(v / 4)][static_cast<size_t>(v % 4)] =
            CInstStreamPolyToMonoBase::NoteFrequency(NoteOf(v)) / (44100.0f * 0.5f);
    return f;
}

void BM_PolyVoices(benchmark::State& state)
{
    (void)g_runMode;
    const int voices = static_cast<int>(state.range(0));
    _mm_setcsr(0x1F80);
    constexpr int kCheck = 1024;
    for (int frames : {1, kFrames})
        for (bool ahead : {true, false})
        {
            PolyVoices compiled(voices);
            compiled.sum->SetVoicesAheadEnabled(ahead);
            ReferenceVoices reference(VoiceFrequencies(voices));
            std::vector<float> groups(reference.Groups() * 4 * kCheck);
            reference.GroupBlocks(0, kCheck, groups.data());
            const std::string error =
                CheckPolySum(compiled, groups, reference.Groups(), kCheck, frames);
            if (!error.empty())
            {
                state.SkipWithError(((ahead ? "ahead: " : "per sample: ") + error).c_str());
                return;
            }
        }
    PolyVoices compiled(voices), perSample(voices);
    perSample.sum->SetVoicesAheadEnabled(false);
    ReferenceVoices reference(VoiceFrequencies(voices));
    std::vector<float> groups(reference.Groups() * 4 * kFrames);
    std::vector<float> out(4 * kFrames);
    auto compiledBlock = [&] { compiled.Block(kFrames); };
    auto perSampleBlock = [&] { perSample.Block(kFrames); };
    uint32_t counter = 0;
    auto referenceBlock = [&]
    {
        reference.GroupBlocks(counter, kFrames, groups.data());
        counter += kFrames;
        for (int n = 0; n < kFrames; ++n)
            _mm_storeu_ps(&out[static_cast<size_t>(4 * n)],
                          DispatchSum(groups.data(), reference.Groups(), kFrames, n));
        benchmark::DoNotOptimize(out.data());
    };
    RoundRobinOptions options;
    options.budget = std::chrono::milliseconds(1500);
    RoundRobinResult r;
    for (auto _ : state)
        r = RoundRobinNs(options, compiledBlock, referenceBlock, perSampleBlock);
    const double units = static_cast<double>(kFrames) * voices;
    state.counters["compiled_ns"] = r.Ns(0) / units;
    state.counters["reference_ns"] = r.Ns(1) / units;
    state.counters["ratio"] = r.Ratio(0, 1);
    state.counters["ratio_lo"] = r.RatioLow(0, 1);
    state.counters["ratio_hi"] = r.RatioHigh(0, 1);
    state.counters["per_sample_ratio"] = r.Ratio(2, 1);
    state.counters["chord_us"] = compiled.chordNs / 1000.0;
    state.counters["ahead"] = compiled.sum->CanRunVoicesAhead();
}
BENCHMARK(BM_PolyVoices)->Arg(16)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
