// N summed voices, each a naive saw (a ramp that wraps by 2 when it passes 1) into a
// direct-form-I biquad low-pass with fixed coefficients, times 0.1, four voices per group in
// the four lanes, N = 4, 16, 64 and 256, in 256-frame blocks:
// - dsp: N/4 code components in the DSP code language, each adding its voices to the sum it
//   gets from the previous one, through the real compile and the block runner (ProcessBlock),
//   with the stream code optimiser on;
// - prims: the same maths from stream primitives (one-sample delays, adders, subtracters,
//   multipliers, a comparison and a selector per group; the frequencies from a four-lane
//   constant component, the other constants Float event values), the same way;
// - dsp_reference, prims_reference: both networks as assembled (the optimiser switched off);
// - hand: a per-block loop of SSE intrinsics written here, the same operations in the same
//   order, two groups interleaved at a time with their state and the constants in registers
//   for a block, the groups added in network order;
// - faust: the same voices written in Faust (bench/faust/voice.dsp.in), generated at build
//   time and compiled with -O3, one sample of all voices summed per frame.
// BM_PolyVoiceSum: the same voice as one DSP code component of poly code (its frequency the
// voice's pitch), N voices started as a chord into a sum end point, run with the voices ahead
// (each voice process, or pair of processes, a whole block in one loop of generated code,
// code/asm/StreamCodePairs.h) and, in the same run, with the routine running
// them sample by sample; against a hand loop of the same operations for each process's four
// voices (two processes interleaved, state in registers for a block) summed in the routine's
// order, and against the Faust voices (at their own frequencies: the time does not depend on
// them), and with the voices ahead but the 256-bit form switched off (sse_ratio: two voice
// processes per AVX2 instruction where the processor has it, code/asm/StreamCodePairs.h). All
// three compiled paths must agree with the hand loop bit for bit over 1024 samples in blocks of
// 1 and 256 first.
// Before timing, the compiled networks and the hand loop run 1024 samples from a fresh state at
// MXCSR 0x1F80 and must agree bit for bit in all four lanes (the benchmark fails otherwise);
// Faust's sum of the four lanes is checked against the hand loop's to 1e-4.
// The paths are timed round-robin within one run: each round times a batch of blocks of every
// path in turn, and each path keeps its fastest round (this thread's CPU time). Counters: the
// hand loop's ns per sample per voice, each compiled path's time over the hand loop's, and
// Faust's time over each optimised path's (above 1: ours is faster).
#include "bench/NsPerCall.h"
#include "bench/ReferenceVoiceLoop.h"
#include "code/asm/StreamCodeOptimiser.h"
#include "code/asm/StreamCodePairs.h"
#include "components/code/CInstStreamCode.h"
#include "components/stream/poly/CInstStreamPolyToMonoBase.h"
#include "components/stream/poly/CInstVoicesToPoly.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/RunMode.h"
#include "tests/support/StreamTestComponents.h"

#ifdef KESTRUNE_HAVE_FAUST
#include "bench/FaustBlock.h"
#endif

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kFrames = 256;

// Set before the catalogue's tables are first built: the engine compiles the plugin's streams.
const bool g_runMode = (SetRunMode(kRunModePlugin), true);

constexpr float kB0 = 0.0675f, kB1 = 0.135f, kB2 = 0.0675f, kA1 = -1.143f, kA2 = 0.413f;
constexpr float kGain = 0.1f;

// Voice i = 4 * group + lane runs at (1 + i) / 4096, a value every text carries exactly.
float Frequency(int voice)
{
    return static_cast<float>(1 + voice) / 4096.0f;
}

std::string GroupProgram(int group)
{
    char f[160];
    std::snprintf(f, sizeof f, "float f = {%.17g, %.17g, %.17g, %.17g};\n",
                  double(Frequency(4 * group)), double(Frequency(4 * group + 1)),
                  double(Frequency(4 * group + 2)), double(Frequency(4 * group + 3)));
    return std::string("streamin in; streamout y;\n") + f +
           "float ramp, x1, x2, y1, y2, v;\n"
           "ramp = ramp + f;\n"
           "ramp = ramp - ((ramp > 1) & 2);\n"
           "v = 0.0675*ramp + 0.135*x1 + 0.0675*x2 - -1.143*y1 - 0.413*y2;\n"
           "x2 = x1; x1 = ramp; y2 = y1; y1 = v;\n"
           "y = in + v*0.1;\n";
}

enum class Build
{
    Dsp,        // N/4 code components, each adding its voices to the sum of the previous one
    Primitives, // the same maths from one-sample delays, adders, multipliers, a comparison and
                // a selector per group
};

// The network of N/4 groups into one capture, compiled with the optimiser on or off.
struct CompiledVoices : refvoice::CapturedEngine
{
    CompiledVoices(Build build, int groups, bool optimise)
    {
        SetStreamCodeOptimiserEnabled(optimise);
        CInst* last = nullptr;
        for (int g = 0; g < groups; ++g)
            last = build == Build::Dsp ? AddDspGroup(g, last) : AddPrimitiveGroup(g, last);
        CaptureFrom(last, build == Build::Dsp ? 1 : 0, false);
        t.engine.CompilePluginStreams(false);
        for (modeltest::TestSource* source : sources)
            source->Fire();
        SetStreamCodeOptimiserEnabled(true);
    }
    CInst* AddDspGroup(int g, CInst* sum)
    {
        auto* code = new CInstStreamCode(154, &t.engine, t.root, 0, 0);
        code->SetText(GroupProgram(g).c_str());
        modeltest::Place(t.root, code);
        assembled = assembled && code->GetCode() && !code->GetCode()->HasError();
        if (sum)
            modeltest::Wire(t.root, sum, 1, code, 0);
        return code;
    }
    CInst* Add(int typeId)
    {
        CInst* c = modeltest::Place(t.root, CreateComponent(t.root, typeId, &t.engine, 0, 0));
        auto* stream = dynamic_cast<CInstStreamBase*>(c);
        assembled = assembled && stream && stream->GetCode() && !stream->GetCode()->HasError();
        return c;
    }
    CInst* Constant(float a, float b, float c, float d)
    {
        return modeltest::Place(t.root, new refvoice::BenchConstant(t.root, {a, b, c, d}));
    }
    // A value the same in every lane comes as a user would give it: a Float event value on the
    // stream input, written into the data memory when it changes, with no code per sample.
    CInst* Constant(float v)
    {
        auto* source = modeltest::Place(t.root, new modeltest::TestSource(t.root, 2));
        source->f = v;
        sources.push_back(source);
        return source;
    }
    // in0 op in1 of a two-input primitive.
    CInst* Binary(int typeId, CInst* a, CInst* b)
    {
        CInst* op = Add(typeId);
        modeltest::Wire(t.root, a, 0, op, 0);
        modeltest::Wire(t.root, b, 0, op, 1);
        return op;
    }
    CInst* Delayed(CInst* from)
    {
        CInst* delay = Add(kDelaySample);
        if (from)
            modeltest::Wire(t.root, from, 0, delay, 0);
        return delay;
    }
    CInst* AddPrimitiveGroup(int g, CInst* sum)
    {
        using modeltest::Wire;
        CInst* f = Constant(Frequency(4 * g), Frequency(4 * g + 1), Frequency(4 * g + 2),
                            Frequency(4 * g + 3));
        // ramp = ramp' + f; ramp -= select(ramp > 1: 2, else 0); the delay closes the loop.
        CInst* previous = Delayed(nullptr);
        CInst* stepped = Binary(kAdd, previous, f);
        CInst* over = Binary(kGreater, stepped, Constant(1.0f));
        CInst* wrap = Add(kSelect); // in0 unlinked: 0
        Wire(t.root, Constant(2.0f), 0, wrap, 1);
        Wire(t.root, over, 0, wrap, 2);
        CInst* ramp = Binary(kSub, stepped, wrap);
        Wire(t.root, ramp, 0, previous, 0);
        CInst* x1 = Delayed(ramp);
        CInst* x2 = Delayed(x1);
        CInst* y1 = Delayed(nullptr);
        CInst* y2 = Delayed(y1);
        CInst* v = Binary(kAdd, Binary(kMul, Constant(kB0), ramp), Binary(kMul, Constant(kB1), x1));
        v = Binary(kAdd, v, Binary(kMul, Constant(kB2), x2));
        v = Binary(kSub, v, Binary(kMul, Constant(kA1), y1));
        v = Binary(kSub, v, Binary(kMul, Constant(kA2), y2));
        Wire(t.root, v, 0, y1, 0);
        CInst* scaled = Binary(kMul, v, Constant(kGain));
        CInst* add = Add(kAdd); // the first group's in0 is unlinked: 0 + its voices
        if (sum)
            Wire(t.root, sum, 0, add, 0);
        Wire(t.root, scaled, 0, add, 1);
        return add;
    }
    static constexpr int kAdd = 15, kSub = 295, kMul = 20, kGreater = 320, kSelect = 1139,
                         kDelaySample = 30;
    std::vector<modeltest::TestSource*> sources;
    bool assembled = true;
};

// The same voices by hand: kChunk groups at a time over the block (interleaved, so that their
// recurrences overlap), their state and the constants in registers, adding into the block's
// four-lane sum in group order.
struct HandVoices
{
    static constexpr int kChunk = 2; // of 1, 2 and 4 the fastest here
    struct Group
    {
        __m128 f;
        __m128 ramp = _mm_setzero_ps(), x1 = _mm_setzero_ps(), x2 = _mm_setzero_ps();
        __m128 y1 = _mm_setzero_ps(), y2 = _mm_setzero_ps();
    };
    explicit HandVoices(int groups)
    {
        for (int g = 0; g < groups; ++g)
        {
            Group group;
            group.f = _mm_setr_ps(Frequency(4 * g), Frequency(4 * g + 1), Frequency(4 * g + 2),
                                  Frequency(4 * g + 3));
            m_groups.push_back(group);
        }
    }
    // out: four lanes per frame.
    void Block(int frames, float* out)
    {
        for (int n = 0; n < frames; ++n)
            _mm_storeu_ps(out + 4 * n, _mm_setzero_ps());
        size_t g = 0;
        for (; g + kChunk <= m_groups.size(); g += kChunk)
            Chunk<kChunk>(&m_groups[g], frames, out);
        for (; g < m_groups.size(); ++g)
            Chunk<1>(&m_groups[g], frames, out);
    }
    // Without PerGroup each sample's voices are added into out's four lanes; with it, group k's
    // four lanes of sample n go to out + 4 * (k * frames + n).
    template <int K, bool PerGroup = false> static void Chunk(Group* groups, int frames, float* out)
    {
        const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
        const __m128 b0 = _mm_set1_ps(kB0), b1 = _mm_set1_ps(kB1), b2 = _mm_set1_ps(kB2);
        const __m128 a1 = _mm_set1_ps(kA1), a2 = _mm_set1_ps(kA2), gain = _mm_set1_ps(kGain);
        __m128 f[K], r[K], p1[K], p2[K], q1[K], q2[K];
        for (int k = 0; k < K; ++k)
            f[k] = groups[k].f, r[k] = groups[k].ramp, p1[k] = groups[k].x1, p2[k] = groups[k].x2,
            q1[k] = groups[k].y1, q2[k] = groups[k].y2;
        for (int n = 0; n < frames; ++n)
        {
            __m128 sum = PerGroup ? _mm_setzero_ps() : _mm_loadu_ps(out + 4 * n);
#pragma GCC unroll 4
            for (int k = 0; k < K; ++k)
            {
                r[k] = _mm_add_ps(r[k], f[k]);
                r[k] = _mm_sub_ps(r[k], _mm_and_ps(_mm_cmpgt_ps(r[k], one), two));
                __m128 v = _mm_add_ps(_mm_mul_ps(b0, r[k]), _mm_mul_ps(b1, p1[k]));
                v = _mm_add_ps(v, _mm_mul_ps(b2, p2[k]));
                v = _mm_sub_ps(v, _mm_mul_ps(a1, q1[k]));
                v = _mm_sub_ps(v, _mm_mul_ps(a2, q2[k]));
                p2[k] = p1[k], p1[k] = r[k], q2[k] = q1[k], q1[k] = v;
                if constexpr (PerGroup)
                    _mm_storeu_ps(out + 4 * (static_cast<size_t>(k) * static_cast<size_t>(frames) +
                                             static_cast<size_t>(n)),
                                  _mm_mul_ps(v, gain));
                else
                    sum = _mm_add_ps(sum, _mm_mul_ps(v, gain));
            }
            if constexpr (!PerGroup)
                _mm_storeu_ps(out + 4 * n, sum);
        }
        for (int k = 0; k < K; ++k)
            groups[k].ramp = r[k], groups[k].x1 = p1[k], groups[k].x2 = p2[k], groups[k].y1 = q1[k],
            groups[k].y2 = q2[k];
    }
    std::vector<Group> m_groups;
};

#ifdef KESTRUNE_HAVE_FAUST
std::unique_ptr<FaustBlock> MakeFaust(int voices)
{
    FaustBlock* block = voices == 4    ? MakeFaustVoice4()
                        : voices == 16 ? MakeFaustVoice16()
                        : voices == 64 ? MakeFaustVoice64()
                                       : MakeFaustVoice256();
    block->Init(48000);
    return std::unique_ptr<FaustBlock>(block);
}
#endif

// The compiled network's samples against the hand loop's, bit for bit; an empty text when
// they agree.
std::string Check(Build build, int groups, bool optimise)
{
    CompiledVoices compiled(build, groups, optimise);
    if (!compiled.assembled)
        return "a component does not assemble";
    HandVoices hand(groups);
    constexpr int kCheck = 1024;
    std::vector<float> expected(4 * kCheck);
    hand.Block(kCheck, expected.data());
    for (int n = 0; n < kCheck; ++n)
    {
        compiled.Block(1);
        const auto got = compiled.Last();
        if (std::memcmp(got.data(), &expected[static_cast<size_t>(4 * n)], sizeof got) != 0)
            return std::string(build == Build::Dsp ? "DSP" : "primitives") +
                   (optimise ? "" : " (reference)") + " and hand differ at sample " +
                   std::to_string(n);
    }
#ifdef KESTRUNE_HAVE_FAUST
    auto faust = MakeFaust(4 * groups);
    std::vector<float> faustOut(kCheck);
    for (int done = 0; done < kCheck; done += kFrames)
        faust->Compute(kFrames, faustOut.data() + done);
    for (int n = 0; n < kCheck; ++n)
    {
        const float* lanes = &expected[static_cast<size_t>(4 * n)];
        const float want = lanes[0] + lanes[1] + lanes[2] + lanes[3];
        if (std::fabs(faustOut[static_cast<size_t>(n)] - want) > 1e-4f * float(groups))
            return "Faust and hand differ at sample " + std::to_string(n);
    }
#endif
    return {};
}

void BM_VoiceSum(benchmark::State& state)
{
    (void)g_runMode;
    _mm_setcsr(0x1F80);
    const int voices = static_cast<int>(state.range(0));
    const int groups = voices / 4;
    for (Build build : {Build::Dsp, Build::Primitives})
        for (bool optimise : {true, false})
            if (const std::string error = Check(build, groups, optimise); !error.empty())
            {
                state.SkipWithError(error.c_str());
                return;
            }
    CompiledVoices dsp(Build::Dsp, groups, true), dspReference(Build::Dsp, groups, false);
    CompiledVoices prims(Build::Primitives, groups, true);
    CompiledVoices primsReference(Build::Primitives, groups, false);
    HandVoices hand(groups);
    std::vector<float> out(4 * kFrames);
#ifdef KESTRUNE_HAVE_FAUST
    auto faust = MakeFaust(voices);
    std::vector<float> faustOut(kFrames);
#endif
    // About the same work per batch whatever N: 2^19 voice samples.
    const int blocks = std::max(4, (1 << 19) / (kFrames * voices));
    auto batch = [&](double* best, auto&& one)
    {
        const double start = ThreadCpuNs();
        for (int b = 0; b < blocks; ++b)
            one();
        *best = std::min(*best, ThreadCpuNs() - start);
    };
    double dspNs = 1e30, dspRefNs = 1e30, primNs = 1e30, primRefNs = 1e30, handNs = 1e30;
    double faustNs = 1e30;
    for (auto _ : state)
        for (int round = 0; round < 7; ++round)
        {
            batch(&handNs,
                  [&]
                  {
                      hand.Block(kFrames, out.data());
                      benchmark::DoNotOptimize(out.data());
                  });
            batch(&dspNs, [&] { dsp.Block(kFrames); });
            batch(&primNs, [&] { prims.Block(kFrames); });
            batch(&dspRefNs, [&] { dspReference.Block(kFrames); });
            batch(&primRefNs, [&] { primsReference.Block(kFrames); });
#ifdef KESTRUNE_HAVE_FAUST
            batch(&faustNs,
                  [&]
                  {
                      faust->Compute(kFrames, faustOut.data());
                      benchmark::DoNotOptimize(faustOut.data());
                  });
#endif
        }
    const double perVoice = static_cast<double>(blocks) * kFrames * voices;
    state.counters["hand_ns"] = handNs / perVoice;
    state.counters["dsp_ratio"] = dspNs / handNs;
    state.counters["dsp_reference_ratio"] = dspRefNs / handNs;
    state.counters["prims_ratio"] = primNs / handNs;
    state.counters["prims_reference_ratio"] = primRefNs / handNs;
#ifdef KESTRUNE_HAVE_FAUST
    state.counters["faust_over_dsp"] = faustNs / dspNs;
    state.counters["faust_over_prims"] = faustNs / primNs;
#else
    (void)faustNs;
#endif
}
// ---- the voice in poly code ----

int NoteOf(int voice)
{
    return 30 + voice % 60;
}

float PitchOf(int voice)
{
    return CInstStreamPolyToMonoBase::NoteFrequency(NoteOf(voice)) / (44100.0f * 0.5f);
}

const char kPolyProgram[] = "streamin f; streamout y;\n"
                            "float ramp, x1, x2, y1, y2, v;\n"
                            "ramp = ramp + f;\n"
                            "ramp = ramp - ((ramp > 1) & 2);\n"
                            "v = 0.0675*ramp + 0.135*x1 + 0.0675*x2 - -1.143*y1 - 0.413*y2;\n"
                            "x2 = x1; x1 = ramp; y2 = y1; y1 = v;\n"
                            "y = v*0.1;\n";

struct PolyDspVoices : refvoice::CapturedEngine
{
    PolyDspVoices(int voices, bool ahead)
    {
        using modeltest::Place;
        using modeltest::Wire;
        auto* source = static_cast<CInstVoicesToPoly*>(
            Place(t.root, CreateComponent(t.root, CInstVoicesToPoly::kTypeId, &t.engine, 0, 0)));
        auto* code = new CInstStreamCode(154, &t.engine, t.root, 0, 0);
        code->SetText(kPolyProgram);
        Place(t.root, code);
        assembled = code->GetCode() && !code->GetCode()->HasError();
        sum = static_cast<CInstStreamPolyToMonoBase*>(
            Place(t.root, CreateComponent(t.root, 8, &t.engine, 0, 0)));
        sum->SetVoicesAheadEnabled(ahead);
        Wire(t.root, source, 0, code, 0);
        Wire(t.root, code, 1, sum, 0);
        CaptureFrom(sum, 0, true);
        t.engine.CompilePluginStreams(false);
        for (int v = 0; v < voices; ++v)
            source->L2R_VoiceNew(t.engine.NewStamp(), v + 1, NoteOf(v), 100, 0, nullptr, 0);
    }
    CInstStreamPolyToMonoBase* sum = nullptr;
    bool assembled = false;
};

// The poly voices by hand: per process its four lanes of v * 0.1 into its own block (the loop
// above, two processes interleaved, their state in registers), then the routine's sum of each
// sample.
struct HandPolyVoices
{
    explicit HandPolyVoices(int groups) : m_groups(static_cast<size_t>(groups))
    {
        for (int g = 0; g < groups; ++g)
            m_groups[static_cast<size_t>(g)].f = _mm_setr_ps(
                PitchOf(4 * g), PitchOf(4 * g + 1), PitchOf(4 * g + 2), PitchOf(4 * g + 3));
    }
    // Each group's four lanes of each sample into its own block of `frames` x 4 (`lanes`), and
    // the sums to `out` (four lanes a sample).
    void Block(int frames, float* lanes, float* out)
    {
        size_t g = 0;
        const auto block = [&](size_t k) { return lanes + k * 4 * static_cast<size_t>(frames); };
        for (; g + 2 <= m_groups.size(); g += 2)
            HandVoices::Chunk<2, true>(&m_groups[g], frames, block(g));
        for (; g < m_groups.size(); ++g)
            HandVoices::Chunk<1, true>(&m_groups[g], frames, block(g));
        for (int n = 0; n < frames; ++n)
            _mm_storeu_ps(out + 4 * n, refvoice::DispatchSum(lanes, m_groups.size(), frames, n));
    }
    std::vector<HandVoices::Group> m_groups;
};

void BM_PolyVoiceSum(benchmark::State& state)
{
    (void)g_runMode;
    _mm_setcsr(0x1F80);
    const int voices = static_cast<int>(state.range(0));
    const int groups = voices / 4;
    constexpr int kCheck = 1024;
    const bool pairsSetting = StreamCodePairsEnabled();
    for (int frames : {1, kFrames})
        for (int mode = 0; mode < 3; ++mode) // ahead, ahead without AVX2, sample by sample
        {
            const bool ahead = mode < 2;
            SetStreamCodePairsEnabled(pairsSetting && mode == 0);
            PolyDspVoices compiled(voices, ahead);
            if (!compiled.assembled)
            {
                state.SkipWithError("the poly DSP program does not assemble");
                return;
            }
            HandPolyVoices hand(groups);
            std::vector<float> lanes(static_cast<size_t>(groups) * 4 * kCheck), sums(4 * kCheck);
            hand.Block(kCheck, lanes.data(), sums.data());
            const std::string error = refvoice::CheckPolySum(
                compiled, lanes, static_cast<size_t>(groups), kCheck, frames);
            SetStreamCodePairsEnabled(pairsSetting);
            const char* names[] = {"ahead: ", "ahead without AVX2: ", "per sample: "};
            if (!error.empty())
            {
                state.SkipWithError((names[mode] + error).c_str());
                return;
            }
        }
    PolyDspVoices ahead(voices, true), sse(voices, true), perSample(voices, false);
    HandPolyVoices hand(groups);
    std::vector<float> lanes(static_cast<size_t>(groups) * 4 * kFrames), sums(4 * kFrames);
    auto aheadBlock = [&] { ahead.Block(kFrames); };
    auto perSampleBlock = [&] { perSample.Block(kFrames); };
    // The same code with the 256-bit form switched off for its blocks (as the setting does).
    auto sseBlock = [&]
    {
        SetStreamCodePairsEnabled(false);
        sse.Block(kFrames);
        SetStreamCodePairsEnabled(pairsSetting);
    };
    auto handBlock = [&]
    {
        hand.Block(kFrames, lanes.data(), sums.data());
        benchmark::DoNotOptimize(sums.data());
    };
#ifdef KESTRUNE_HAVE_FAUST
    auto faust = MakeFaust(voices);
    std::vector<float> faustOut(kFrames);
    auto faustBlock = [&]
    {
        faust->Compute(kFrames, faustOut.data());
        benchmark::DoNotOptimize(faustOut.data());
    };
#else
    auto faustBlock = [] {};
#endif
    RoundRobinOptions options;
    options.budget = std::chrono::milliseconds(1500);
    RoundRobinResult r;
    for (auto _ : state)
        r = RoundRobinNs(options, aheadBlock, handBlock, perSampleBlock, faustBlock, sseBlock);
    state.counters["hand_ns"] = r.Ns(1) / (static_cast<double>(kFrames) * voices);
    state.counters["ahead_ratio"] = r.Ratio(0, 1);
    state.counters["ahead_ratio_lo"] = r.RatioLow(0, 1);
    state.counters["ahead_ratio_hi"] = r.RatioHigh(0, 1);
    state.counters["per_sample_ratio"] = r.Ratio(2, 1);
    state.counters["sse_ratio"] = r.Ratio(4, 1);
#ifdef KESTRUNE_HAVE_FAUST
    state.counters["faust_over_ahead"] = r.Ratio(3, 0);
    state.counters["faust_over_sse"] = r.Ratio(3, 4);
    state.counters["faust_over_hand"] = r.Ratio(3, 1);
#endif
    state.counters["ahead"] = ahead.sum->CanRunVoicesAhead();
    state.counters["avx2"] = ahead.sum->HasPairCode();
}
// N = 4, 16, 64 and 256 voices, one run each.
void VoiceCounts(benchmark::internal::Benchmark* b)
{
    for (int voices : {4, 16, 64, 256})
        b->Arg(voices);
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PolyVoiceSum)->Apply(VoiceCounts);
BENCHMARK(BM_VoiceSum)->Apply(VoiceCounts);
} // namespace
