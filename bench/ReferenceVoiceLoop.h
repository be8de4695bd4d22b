// The reference voice by hand, shared by the benchmarks that time compiled voices against it
// (bench/reference_voice.cpp, bench/poly_voices.cpp): a saw into a biquad fed by low-pass
// coefficients (every 4th counter value), times a gain, in the same maths and order as the
// compiled primitives, four voices per group in the four lanes. A header only.
#pragma once

#include "bench/NsPerCall.h"
#include "code/asm/CompiledCode.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstStreamBase.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "tests/support/StreamTestComponents.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <immintrin.h>
#include <string>
#include <vector>

namespace refvoice
{
// The network's constant inputs: one frequency per lane and group, cutoff, resonance, gain.
inline std::array<float, 4> Frequencies(int group)
{
    std::array<float, 4> f{};
    for (int lane = 0; lane < 4; ++lane)
        f[static_cast<size_t>(lane)] = 0.004f + 0.0031f * static_cast<float>(4 * group + lane);
    return f;
}
constexpr std::array<float, 4> kCutoff = {0.2f, 0.35f, 0.5f, 0.65f};
constexpr std::array<float, 4> kResonance = {0.7071f, 1.5f, 3.0f, 0.9f};
constexpr std::array<float, 4> kGain = {0.5f, 0.25f, 0.75f, 0.125f};

// The same voices by hand: per group the saw, the coefficients (every 4th counter value), the
// biquad and the gain in registers for a block, the groups added in network order.
class ReferenceVoices
{
  public:
    explicit ReferenceVoices(int groups)
        : m_groups(static_cast<size_t>(groups)),
          m_saw(static_cast<const float*>(GetExternalAddress("sawtooth"))),
          m_sine(static_cast<const float*>(GetExternalAddress("sine")))
    {
        for (int g = 0; g < groups; ++g)
            m_groups[static_cast<size_t>(g)].frequency = Frequencies(g);
    }
    // Groups of the given frequencies (four lanes each).
    explicit ReferenceVoices(const std::vector<std::array<float, 4>>& frequencies)
        : m_groups(frequencies.size()),
          m_saw(static_cast<const float*>(GetExternalAddress("sawtooth"))),
          m_sine(static_cast<const float*>(GetExternalAddress("sine")))
    {
        for (size_t g = 0; g < frequencies.size(); ++g)
            m_groups[g].frequency = frequencies[g];
    }

    // Runs `frames` samples from counter `counter`; out receives the four lanes of each sample.
    void Block(uint32_t counter, int frames, float* out)
    {
        for (size_t g = 0; g < m_groups.size(); ++g)
            RunGroup(m_groups[g], counter, frames, out, g == 0);
    }
    // The same, each group's four lanes of each sample into its own block of `frames` x 4.
    void GroupBlocks(uint32_t counter, int frames, float* out)
    {
        for (size_t g = 0; g < m_groups.size(); ++g)
            RunGroup(m_groups[g], counter, frames, out + g * 4 * static_cast<size_t>(frames), true);
    }
    size_t Groups() const { return m_groups.size(); }

  private:
    struct Group
    {
        std::array<float, 4> frequency{};
        __m128 ramp = _mm_setzero_ps(), d1 = _mm_setzero_ps(), d2 = _mm_setzero_ps();
        __m128 c[5] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(),
                       _mm_setzero_ps()};
    };

    static __m128 Gather(const float* table, __m128i index)
    {
        alignas(16) int32_t i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
        return _mm_setr_ps(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
    }

    void RunGroup(Group& g, uint32_t counter, int frames, float* out, bool first)
    {
        const __m128 f = _mm_loadu_ps(g.frequency.data());
        const __m128 cutoff = _mm_loadu_ps(kCutoff.data());
        const __m128 q = _mm_loadu_ps(kResonance.data());
        const __m128 gain = _mm_loadu_ps(kGain.data());
        const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
        const __m128 samples = _mm_set1_ps(2048.0f), lastWave = _mm_set1_ps(1023.0f);
        const __m128 quarter = _mm_set1_ps(16384.0f), denorm = _mm_set1_ps(1e-18f);
        const __m128 maxCut = _mm_set1_ps(0.997f), minCut = _mm_set1_ps(0.01f);
        const __m128i waveMask = _mm_set1_epi32(1023), sampleMask = _mm_set1_epi32(2047);
        const __m128i iOne = _mm_set1_epi32(1);
        const __m128 offset = _mm_setzero_ps(), sync = _mm_setzero_ps();
        __m128 ramp = g.ramp, d1 = g.d1, d2 = g.d2;
        __m128 b0 = g.c[0], b1 = g.c[1], b2 = g.c[2], a1 = g.c[3], a2 = g.c[4];
        __m128 lastSync = _mm_setzero_ps();
        for (int n = 0; n < frames; ++n)
        {
            // Saw.
            const __m128 edge = _mm_andnot_ps(lastSync, sync);
            lastSync = sync;
            __m128i w =
                _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(_mm_rcp_ps(f), lastWave)), waveMask);
            __m128 p = _mm_andnot_ps(edge, ramp);
            __m128 r = _mm_add_ps(_mm_mul_ps(f, half), p);
            ramp = _mm_sub_ps(r, _mm_cvtepi32_ps(_mm_cvttps_epi32(r)));
            w = _mm_slli_epi32(w, 11);
            __m128 pos = _mm_mul_ps(_mm_add_ps(p, offset), samples);
            const __m128i i = _mm_cvtps_epi32(pos);
            const __m128 d = _mm_sub_ps(pos, _mm_cvtepi32_ps(i));
            const __m128i i1 = _mm_add_epi32(_mm_and_si128(i, sampleMask), w);
            const __m128i i2 = _mm_add_epi32(_mm_and_si128(_mm_add_epi32(i, iOne), sampleMask), w);
            const __m128 s1 = Gather(m_saw, i1), s2 = Gather(m_saw, i2);
            const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(s2, s1), d), s1);
            // Coefficients on every 4th counter value.
            if (((counter + static_cast<uint32_t>(n)) & 3) == 0)
            {
                __m128 c = _mm_max_ps(_mm_min_ps(cutoff, maxCut), minCut);
                const __m128i ci = _mm_cvtps_epi32(_mm_mul_ps(c, quarter));
                const __m128 s = Gather(m_sine, ci), k = Gather(m_sine + 16384, ci);
                const __m128 kk = _mm_div_ps(s, k);
                const __m128 k2 = _mm_mul_ps(kk, kk);
                const __m128 rr = _mm_div_ps(kk, q);
                const __m128 nn = _mm_rcp_ps(_mm_add_ps(_mm_add_ps(one, rr), k2));
                b0 = _mm_mul_ps(k2, nn);
                b2 = b0;
                b1 = _mm_add_ps(b0, b0);
                a1 = _mm_sub_ps(b1, _mm_add_ps(nn, nn));
                a2 = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(one, k2), rr), nn);
            }
            // Biquad.
            const __m128 wv = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(a1, d1)), _mm_mul_ps(a2, d2));
            const __m128 y =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, wv), _mm_mul_ps(b1, d1)), _mm_mul_ps(b2, d2));
            d2 = _mm_sub_ps(_mm_add_ps(d1, denorm), denorm);
            d1 = wv;
            // Gain, then the sum of the groups in the adders' order.
            const __m128 v = _mm_mul_ps(y, gain);
            float* o = out + 4 * n;
            _mm_storeu_ps(o, first ? v : _mm_add_ps(_mm_loadu_ps(o), v));
        }
        g.ramp = ramp;
        g.d1 = d1;
        g.d2 = d2;
        g.c[0] = b0;
        g.c[1] = b1;
        g.c[2] = b2;
        g.c[3] = a1;
        g.c[4] = a2;
    }

    std::vector<Group> m_groups;
    const float* m_saw;
    const float* m_sine;
};

// The sum routine's result of sample n over blocks of group lanes (group g's four lanes of
// sample n at groups + (g * frames + n) * 4): the processes from the last to the first, then
// the cross-lane sum.
inline __m128 DispatchSum(const float* groups, size_t count, int frames, int n)
{
    __m128 acc = _mm_setzero_ps();
    for (size_t p = count; p-- > 0;)
        acc = _mm_add_ps(_mm_loadu_ps(groups + (p * static_cast<size_t>(frames) + n) * 4), acc);
    __m128 x1 = _mm_movehl_ps(acc, acc);
    acc = _mm_movelh_ps(acc, acc);
    acc = _mm_add_ps(acc, x1);
    x1 = _mm_shuffle_ps(acc, acc, 57);
    return _mm_add_ps(acc, x1);
}

// Runs `samples` samples of a compiled poly sum (its engine `t.engine` with the sum on plugin
// output 0, `Last()` its four lanes) in blocks of `frames`: lane 0 of every sample (every lane
// of the plain sum holds the total) and the four lanes after each block against DispatchSum
// of `groups` (`samples` frames per group); an empty text when all agree bit for bit.
template <class Compiled>
std::string CheckPolySum(Compiled& compiled, const std::vector<float>& groups, size_t count,
                         int samples, int frames)
{
    std::vector<float> host(static_cast<size_t>(frames));
    for (int start = 0; start < samples; start += frames)
    {
        float* outs[] = {host.data()};
        compiled.t.engine.ProcessBlock(nullptr, outs, frames, 0, false, true);
        for (int k = 0; k < frames; ++k)
        {
            alignas(16) float want[4];
            _mm_store_ps(want, DispatchSum(groups.data(), count, samples, start + k));
            const auto got = compiled.Last();
            if (std::memcmp(&host[static_cast<size_t>(k)], want, sizeof(float)) != 0 ||
                (k == frames - 1 && std::memcmp(got.data(), want, sizeof want) != 0))
                return "compiled and reference differ at sample " + std::to_string(start + k) +
                       " (blocks of " + std::to_string(frames) + ")";
        }
    }
    return {};
}

// A benchmark's engine whose network ends in a capture (and, where asked, in plugin output 0):
// blocks through the block runner, and the capture's four lanes after the last sample.
struct CapturedEngine
{
    CapturedEngine() = default;
    CapturedEngine(const CapturedEngine&) = delete;
    CapturedEngine& operator=(const CapturedEngine&) = delete;
    ~CapturedEngine()
    {
        if (output)
            t.engine.RemoveVstOutput(output);
    }
    // A component of `typeId` from the factory in the root module.
    CInst* Add(int typeId)
    {
        return modeltest::Place(t.root, CreateComponent(t.root, typeId, &t.engine, 0, 0));
    }
    // Output `index` of `from` into a new capture and, with `toHost`, into plugin output 0.
    void CaptureFrom(CInst* from, int index, bool toHost)
    {
        capture = modeltest::Place(t.root, new streamtest::TestStreamCapture(t.root));
        modeltest::Wire(t.root, from, index, capture, 0);
        if (!toHost)
            return;
        output = modeltest::Place(t.root, new streamtest::TestStreamOutput(t.root));
        t.engine.AddVstOutput(output);
        modeltest::Wire(t.root, from, index, output, 0);
    }
    void Block(int frames)
    {
        if (sink.size() < static_cast<size_t>(frames))
            sink.resize(static_cast<size_t>(frames));
        float* outs[] = {sink.data()};
        t.engine.ProcessBlock(nullptr, outs, frames, 0, false, true);
    }
    std::array<float, 4> Last() const
    {
        return capture->Lanes(t.engine.GetMainSoundProcess(), "last");
    }

    modeltest::TestEngine t;
    streamtest::TestStreamCapture* capture = nullptr;
    streamtest::TestStreamOutput* output = nullptr;
    std::vector<float> sink;
};

// A stream source of four constant lanes (its text holds them, so each set has its own key).
class BenchConstant : public CInstStreamBase
{
  public:
    BenchConstant(CInstCustom* parent, const std::array<float, 4>& lanes)
        : CInstStreamBase(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeStream, 4, 3);
        char text[160];
        std::snprintf(text, sizeof text,
                      "float k={%.9g,%.9g,%.9g,%.9g};movaps xmm0,k;movaps out0,xmm0;", lanes[0],
                      lanes[1], lanes[2], lanes[3]);
        const CString key = CString("BenchConstant:") + text;
        if (!ReplaceCodeFromCache(key))
            InitCodeFromTemplate(key, text);
    }
    const char* GetRuntimeClassName() const override { return "BenchConstant"; }
};

} // namespace refvoice
