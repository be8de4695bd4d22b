// The radix-2 transform and the power-of-two rounding (see Fft.h).
//
// The result is fixed bit for bit by the textbook iterative loop: bit-reversal permutation, then
// one stage of butterflies per power of two, each stage's twiddle factors from a square-root
// recurrence started afresh at (1, 0). What is free is the order in which butterflies run, as
// long as every butterfly sees the values the previous stage left and computes the same IEEE
// operations (no fused multiply-add, see code/build.cmake). So:
// - each stage's twiddles are the recurrence's values, computed once per process and kept
//   (they do not depend on n, only on the stage and on the direction's sign);
// - the array is transformed depth first: blocks that fit the first-level cache run their
//   stages there, and larger blocks are made of four transformed quarters;
// - stages are taken two at a time, so one pass through memory does two stages with the four
//   values of each pair of butterflies kept in registers;
// - butterflies run two at a time in SSE2 lanes, each lane computing exactly the scalar
//   operations;
// - the bit-reversal permutation exchanges its pairs block by block (it only moves values).
// Stages above kTabledStages (n above 2^17) keep the plain loop and its recurrence: they are few,
// and their inner loops touch few, long, forward runs of memory.
#include "code/maths/Fft.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace
{
bool IsPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// Stages 0 .. kTabledStages-1 have their twiddles in a table: stage s (half-size 2^s) keeps its
// 2^s factors at [2^s, 2^(s+1)). The tables are static storage; a page is touched only when a
// stage that needs it is first used. 2 directions x 2 parts x 2^17 doubles = 4 MB at most.
constexpr int kTabledStages = 17;
constexpr int32_t kTableLength = int32_t(1) << kTabledStages;
// Blocks up to 2^kLeafLog elements (re and im: 32 KB) run all their stages breadth first.
constexpr int kLeafLog = 11;

struct Twiddles
{
    alignas(64) double re[kTableLength];
    alignas(64) double im[kTableLength];
};
Twiddles g_twiddles[2]; // [0] forward (direction 1), [1] inverse
std::once_flag g_stageReady[2][kTabledStages];

// The recurrence: the next stage's c1 and c2, and the next twiddle of a stage.
void NextStageCosines(bool forward, double& c1, double& c2)
{
    c2 = std::sqrt((1.0 - c1) * 0.5);
    if (forward)
        c2 = -c2;
    c1 = std::sqrt((1.0 + c1) * 0.5);
}

void NextTwiddle(double c1, double c2, double& u1, double& u2)
{
    const double z = u1 * c1 - u2 * c2;
    u2 = u1 * c2 + u2 * c1;
    u1 = z;
}

// The recurrence's c1 and c2 entering stage `stage`.
void StageCosines(bool forward, int stage, double& c1, double& c2)
{
    c1 = -1.0;
    c2 = 0.0;
    for (int s = 0; s < stage; ++s)
        NextStageCosines(forward, c1, c2);
}

void FillStage(bool forward, int stage)
{
    double c1, c2;
    StageCosines(forward, stage, c1, c2);
    Twiddles& t = g_twiddles[forward ? 0 : 1];
    const int32_t l1 = int32_t(1) << stage;
    double u1 = 1.0;
    double u2 = 0.0;
    for (int32_t j = 0; j < l1; ++j)
    {
        t.re[l1 + j] = u1;
        t.im[l1 + j] = u2;
        NextTwiddle(c1, c2, u1, u2);
    }
}

const Twiddles& TablesFor(bool forward, int stages)
{
    const int d = forward ? 0 : 1;
    for (int s = 0; s < stages && s < kTabledStages; ++s)
        std::call_once(g_stageReady[d][s], FillStage, forward, s);
    return g_twiddles[d];
}

// One butterfly in two lanes: (x0, x1) with twiddle (wr, wi), as the scalar loop computes it:
// t1 = wr*x1r - wi*x1i, t2 = wr*x1i + wi*x1r, x1 = x0 - t, x0 = x0 + t.
inline void Butterfly(__m128d& x0r, __m128d& x0i, __m128d& x1r, __m128d& x1i, __m128d wr,
                      __m128d wi)
{
    const __m128d t1 = _mm_sub_pd(_mm_mul_pd(wr, x1r), _mm_mul_pd(wi, x1i));
    const __m128d t2 = _mm_add_pd(_mm_mul_pd(wr, x1i), _mm_mul_pd(wi, x1r));
    x1r = _mm_sub_pd(x0r, t1);
    x1i = _mm_sub_pd(x0i, t2);
    x0r = _mm_add_pd(x0r, t1);
    x0i = _mm_add_pd(x0i, t2);
}

inline void ScalarButterfly(double* re, double* im, int32_t i, int32_t i1, double u1, double u2)
{
    const double t1 = u1 * re[i1] - u2 * im[i1];
    const double t2 = u1 * im[i1] + u2 * re[i1];
    re[i1] = re[i] - t1;
    im[i1] = im[i] - t2;
    re[i] += t1;
    im[i] += t2;
}

// Stage 0 alone (pairs of neighbours, twiddle (1, 0)) over [base, base + size).
void StageZero(double* re, double* im, int32_t base, int32_t size, const Twiddles& t)
{
    const double u1 = t.re[1], u2 = t.im[1];
    for (int32_t i = base; i < base + size; i += 2)
        ScalarButterfly(re, im, i, i + 1, u1, u2);
}

// Stages 0 and 1 together over [base, base + size), size a multiple of 4: two groups of four
// per step, the lanes holding the two groups (stage 0) and then the two halves of a group.
void StagesZeroAndOne(double* re, double* im, int32_t base, int32_t size, const Twiddles& t)
{
    const __m128d w0r = _mm_set1_pd(t.re[1]), w0i = _mm_set1_pd(t.im[1]);
    const __m128d w1r = _mm_loadu_pd(&t.re[2]), w1i = _mm_loadu_pd(&t.im[2]);
    for (int32_t g = base; g < base + size; g += 4)
    {
        const __m128d abr = _mm_loadu_pd(re + g), cdr = _mm_loadu_pd(re + g + 2);
        const __m128d abi = _mm_loadu_pd(im + g), cdi = _mm_loadu_pd(im + g + 2);
        // Stage 0: lanes (a, c) and (b, d).
        __m128d acr = _mm_unpacklo_pd(abr, cdr), bdr = _mm_unpackhi_pd(abr, cdr);
        __m128d aci = _mm_unpacklo_pd(abi, cdi), bdi = _mm_unpackhi_pd(abi, cdi);
        Butterfly(acr, aci, bdr, bdi, w0r, w0i);
        // Stage 1: lanes (a, b) with (c, d), twiddles 0 and 1 of the stage.
        __m128d xr = _mm_unpacklo_pd(acr, bdr), yr = _mm_unpackhi_pd(acr, bdr);
        __m128d xi = _mm_unpacklo_pd(aci, bdi), yi = _mm_unpackhi_pd(aci, bdi);
        Butterfly(xr, xi, yr, yi, w1r, w1i);
        _mm_storeu_pd(re + g, xr);
        _mm_storeu_pd(re + g + 2, yr);
        _mm_storeu_pd(im + g, xi);
        _mm_storeu_pd(im + g + 2, yi);
    }
}

// Stages s and s + 1 together (s >= 1, half-size l = 2^s) over [base, base + size), size a
// multiple of 4l. For j < l the four values at j, j + l, j + 2l, j + 3l of a group of 4l take
// stage s's butterflies (j, j + l) and (j + 2l, j + 3l) with its twiddle j, then stage s + 1's
// (j, j + 2l) with its twiddle j and (j + l, j + 3l) with its twiddle j + l.
void StagePair(double* re, double* im, int32_t base, int32_t size, int s, const Twiddles& t)
{
    const int32_t l = int32_t(1) << s;
    const double* w0re = t.re + l;
    const double* w0im = t.im + l;
    const double* w1re = t.re + 2 * l;
    const double* w1im = t.im + 2 * l;
    for (int32_t g = base; g < base + size; g += 4 * l)
    {
        double* r0 = re + g;
        double* r1 = r0 + l;
        double* r2 = r1 + l;
        double* r3 = r2 + l;
        double* i0 = im + g;
        double* i1 = i0 + l;
        double* i2 = i1 + l;
        double* i3 = i2 + l;
        for (int32_t j = 0; j < l; j += 2)
        {
            __m128d ar = _mm_loadu_pd(r0 + j), ai = _mm_loadu_pd(i0 + j);
            __m128d br = _mm_loadu_pd(r1 + j), bi = _mm_loadu_pd(i1 + j);
            __m128d cr = _mm_loadu_pd(r2 + j), ci = _mm_loadu_pd(i2 + j);
            __m128d dr = _mm_loadu_pd(r3 + j), di = _mm_loadu_pd(i3 + j);
            const __m128d wr = _mm_loadu_pd(w0re + j), wi = _mm_loadu_pd(w0im + j);
            Butterfly(ar, ai, br, bi, wr, wi);
            Butterfly(cr, ci, dr, di, wr, wi);
            Butterfly(ar, ai, cr, ci, _mm_loadu_pd(w1re + j), _mm_loadu_pd(w1im + j));
            Butterfly(br, bi, dr, di, _mm_loadu_pd(w1re + l + j), _mm_loadu_pd(w1im + l + j));
            _mm_storeu_pd(r0 + j, ar);
            _mm_storeu_pd(i0 + j, ai);
            _mm_storeu_pd(r1 + j, br);
            _mm_storeu_pd(i1 + j, bi);
            _mm_storeu_pd(r2 + j, cr);
            _mm_storeu_pd(i2 + j, ci);
            _mm_storeu_pd(r3 + j, dr);
            _mm_storeu_pd(i3 + j, di);
        }
    }
}

// Stages 0 .. log2(size)-1 on the block [base, base + size): small blocks breadth first, large
// ones as four transformed quarters and then their top two stages.
void TransformBlock(double* re, double* im, int32_t base, int sizeLog, const Twiddles& t)
{
    const int32_t size = int32_t(1) << sizeLog;
    if (sizeLog > kLeafLog)
    {
        const int32_t quarter = size / 4;
        for (int q = 0; q < 4; ++q)
            TransformBlock(re, im, base + q * quarter, sizeLog - 2, t);
        StagePair(re, im, base, size, sizeLog - 2, t);
        return;
    }
    int s = 0;
    if (sizeLog % 2 != 0)
    {
        StageZero(re, im, base, size, t);
        s = 1;
    }
    else if (sizeLog >= 2)
    {
        StagesZeroAndOne(re, im, base, size, t);
        s = 2;
    }
    for (; s + 1 < sizeLog; s += 2)
        StagePair(re, im, base, size, s, t);
}

// The low `bits` bits of x in reverse order.
uint32_t ReverseBits(uint32_t x, int bits)
{
    x = (x & 0x55555555u) << 1 | (x >> 1 & 0x55555555u);
    x = (x & 0x33333333u) << 2 | (x >> 2 & 0x33333333u);
    x = (x & 0x0F0F0F0Fu) << 4 | (x >> 4 & 0x0F0F0F0Fu);
    x = (x & 0x00FF00FFu) << 8 | (x >> 8 & 0x00FF00FFu);
    x = x << 16 | x >> 16;
    return bits == 0 ? 0 : x >> (32 - bits);
}

// The permutation that swaps every element with the one at its bit-reversed index. Moving
// values decides nothing about rounding, so any order gives the same arrays; this one takes
// indices as (high 3 bits, middle, low 3 bits): for a middle and its reverse, the 64 elements
// on either side lie on 8 cache lines each, and are exchanged with each other in one go. Those
// 8 lines lie n/8 elements apart, in one set of the first-level cache, so the real and the
// imaginary parts go one after the other rather than fill the set twice over.
void BitReverse(int stages, double* values)
{
    constexpr int kEdge = 3;
    constexpr int kSide = 1 << kEdge;
    if (stages < 2 * kEdge)
    {
        const int32_t n = int32_t(1) << stages;
        for (int32_t i = 0; i < n; ++i)
        {
            const auto j = static_cast<int32_t>(ReverseBits(static_cast<uint32_t>(i), stages));
            if (i < j)
                std::swap(values[i], values[j]);
        }
        return;
    }
    const int middleBits = stages - 2 * kEdge;
    const int highShift = stages - kEdge;
    static constexpr int32_t kReversed[kSide] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (uint32_t middle = 0; middle < (uint32_t(1) << middleBits); ++middle)
    {
        const uint32_t reversed = ReverseBits(middle, middleBits);
        if (reversed < middle)
            continue; // the pairs were exchanged from the other side
        const int32_t from = static_cast<int32_t>(middle << kEdge);
        const int32_t to = static_cast<int32_t>(reversed << kEdge);
        for (int32_t high = 0; high < kSide; ++high)
            for (int32_t low = 0; low < kSide; ++low)
            {
                const int32_t i = high << highShift | from | low;
                const int32_t j = kReversed[low] << highShift | to | kReversed[high];
                if (reversed != middle || i < j)
                    std::swap(values[i], values[j]);
            }
    }
}
} // namespace

void ComputeFft(int16_t direction, int32_t n, double* re, double* im)
{
    if (n < 2 || !IsPowerOfTwo(n))
        return;
    int stages = -1;
    for (int64_t c = 1; c <= n; c *= 2)
        ++stages;
    const bool forward = direction == 1;

    BitReverse(stages, re);
    BitReverse(stages, im);

    const Twiddles& t = TablesFor(forward, stages);
    const int tabled = stages < kTabledStages ? stages : kTabledStages;
    const int32_t block = int32_t(1) << tabled;
    for (int32_t base = 0; base < n; base += block)
        TransformBlock(re, im, base, tabled, t);

    if (stages > tabled)
    {
        double c1, c2;
        StageCosines(forward, tabled, c1, c2);
        int32_t l2 = block;
        for (int stage = tabled; stage < stages; ++stage)
        {
            const int32_t l1 = l2;
            l2 = 2 * l1;
            double u1 = 1.0;
            double u2 = 0.0;
            for (int32_t jj = 0; jj < l1; ++jj)
            {
                for (int32_t i = jj; i < n; i += l2)
                    ScalarButterfly(re, im, i, i + l1, u1, u2);
                NextTwiddle(c1, c2, u1, u2);
            }
            NextStageCosines(forward, c1, c2);
        }
    }

    if (forward)
    {
        // Dividing by a power of two and multiplying by its exact reciprocal round alike.
        const __m128d scale = _mm_set1_pd(1.0 / static_cast<double>(n));
        for (int32_t k = 0; k < n; k += 2)
        {
            _mm_storeu_pd(re + k, _mm_mul_pd(_mm_loadu_pd(re + k), scale));
            _mm_storeu_pd(im + k, _mm_mul_pd(_mm_loadu_pd(im + k), scale));
        }
    }
}

uint32_t FloorPowerOfTwo(uint32_t n)
{
    if (n < 2)
        return n;
    if (n >= 0x80000000u)
        return 0x80000000u;
    uint32_t b = 1;
    while (b <= n)
        b *= 2;
    return b / 2;
}
