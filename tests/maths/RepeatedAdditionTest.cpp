// Repeated addition taken in runs must leave exactly what the additions one at a time leave:
// random starts, steps, limits and counts (starts just below powers of two, so runs end at a
// binade's top; steps halfway between two ulps, whose ties go by the last bit; steps too small
// to move the value; starts at zero, negative, subnormal, infinite or NaN), under rounding to
// nearest and under the other three rounding modes (one of them flushing to zero), against the
// plain loop; and the stream code's additions under any of them, against the loop under the
// code's control word.
#include "code/maths/RepeatedAddition.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <xmmintrin.h>

namespace
{
struct Walk
{
    double x;
    int64_t taken;
};

Walk OneAtATime(double x, double step, double limit, int64_t maxSteps)
{
    int64_t n = 0;
    for (; n < maxSteps && x < limit; ++n)
        x += step;
    return {x, n};
}

// Restores the caller's SSE control word.
struct ScopedControlWord
{
    explicit ScopedControlWord(unsigned word) : saved(_mm_getcsr()) { _mm_setcsr(word); }
    ~ScopedControlWord() { _mm_setcsr(saved); }
    unsigned saved;
};
struct ScopedRounding : ScopedControlWord
{
    explicit ScopedRounding(unsigned mode)
        : ScopedControlWord((_mm_getcsr() & ~_MM_ROUND_MASK) | mode)
    {
    }
};
// Every exception masked, rounding to nearest, no flush to zero: what generated code runs
// under (written here, not taken from the code under test).
constexpr unsigned kCodeControlWord = 0x1F80;
// Flush to zero and denormals are zero, as audio hosts often set them.
constexpr unsigned kFlushBits = 0x8040;

double Pick(std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    switch (rng() % 8)
    {
    case 0: // just below a power of two: the run meets the binade's top
        return std::nextafter(std::ldexp(1.0, static_cast<int>(rng() % 40) - 10), 0.0) -
               std::ldexp(unit(rng), -40);
    case 1:
        return 0.0;
    case 2:
        return -unit(rng) * 8;
    case 3:
        return std::ldexp(1.0, static_cast<int>(rng() % 60) - 20);
    default:
        return std::ldexp(unit(rng), static_cast<int>(rng() % 40) - 8);
    }
}

double PickStep(std::mt19937_64& rng, double x)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int e = 0;
    std::frexp(x == 0 ? 1.0 : x, &e);
    const double ulp = std::ldexp(1.0, e - 53);
    switch (rng() % 6)
    {
    case 0: // halfway between two multiples of the ulp: a tie on every addition
        return ulp * (static_cast<double>(rng() % 1000) + 0.5);
    case 1: // too small to move x
        return ulp * 0.25 * unit(rng);
    case 2: // beats per sample, as hosts give them
        return (60.0 + static_cast<double>(rng() % 140)) / (44100.0 * 60.0);
    case 3: // the sample step of a rate
        return 1.0 / static_cast<double>(8000 + rng() % 184000);
    default:
        return std::ldexp(unit(rng), static_cast<int>(rng() % 30) - 24);
    }
}

void ExpectSameAsOneAtATime(double x, double step, double limit, int64_t maxSteps)
{
    const Walk expected = OneAtATime(x, step, limit, maxSteps);
    double got = x;
    const int64_t taken = kestrune::AddWhileBelow(&got, step, limit, maxSteps);
    ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected.x))
        << std::hexfloat << "x " << x << " step " << step << " limit " << limit << " steps "
        << maxSteps;
    ASSERT_EQ(taken, expected.taken)
        << std::hexfloat << "x " << x << " step " << step << " limit " << limit;
    const double all = kestrune::AddRepeatedly(x, step, maxSteps);
    ASSERT_EQ(std::bit_cast<uint64_t>(all),
              std::bit_cast<uint64_t>(OneAtATime(x, step, INFINITY, maxSteps).x))
        << std::hexfloat << "x " << x << " step " << step << " steps " << maxSteps;
    // As the stream code adds, whatever this thread's control word: the loop under the code's.
    const double asCode = kestrune::AddRepeatedlyAsCode(x, step, maxSteps);
    double codeLoop;
    {
        ScopedControlWord code(kCodeControlWord);
        codeLoop = OneAtATime(x, step, INFINITY, maxSteps).x;
    }
    ASSERT_EQ(std::bit_cast<uint64_t>(asCode), std::bit_cast<uint64_t>(codeLoop))
        << std::hexfloat << "x " << x << " step " << step << " steps " << maxSteps
        << " control word " << _mm_getcsr();
}

TEST(RepeatedAddition, RandomWalksEndWhereTheAdditionsOneAtATimeEnd)
{
    std::mt19937_64 rng(64);
    for (unsigned mode : {0u + _MM_ROUND_NEAREST, 0u + _MM_ROUND_UP, 0u + _MM_ROUND_DOWN,
                          0u + _MM_ROUND_TOWARD_ZERO, _MM_ROUND_TOWARD_ZERO | kFlushBits})
    {
        SCOPED_TRACE(mode);
        ScopedRounding rounding(mode);
        const int cases = mode == _MM_ROUND_NEAREST ? 40000 : 2000;
        for (int i = 0; i < cases; ++i)
        {
            const double x = Pick(rng);
            const double step = PickStep(rng, x);
            const int64_t steps = static_cast<int64_t>(rng() % 3000);
            // A limit somewhere along the walk, beyond it, or before its start.
            double limit = INFINITY;
            switch (rng() % 4)
            {
            case 0:
                limit = x + step * static_cast<double>(rng() % (steps + 1));
                break;
            case 1:
                limit = x - step;
                break;
            case 2:
                limit = OneAtATime(x, step, INFINITY, static_cast<int64_t>(rng() % (steps + 1))).x;
                break;
            }
            ExpectSameAsOneAtATime(x, step, limit, steps);
        }
    }
}

TEST(RepeatedAddition, EdgesOfTheRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double x, step, limit;
        int64_t steps;
    };
    const Case cases[] = {
        {1.0, 0x1p-53, INFINITY, 1000},              // exactly half an ulp: ties to even, stays
        {1.0 + 0x1p-52, 0x1p-53, INFINITY, 1000},    // the tie goes up from an odd last bit
        {0x1p53 - 1, 1.0, INFINITY, 10},             // into the binade where 1 is a tie
        {DBL_MIN, DBL_MIN * 0x1p-60, INFINITY, 100}, // a subnormal step
        {DBL_MAX / 2, DBL_MAX / 8, INFINITY, 8},     // to infinity
        {0.5, 0.25, nan, 100},                       // no limit is reached by NaN
        {nan, 1.0, INFINITY, 100},
        {INFINITY, 1.0, INFINITY, 100},
        {1.0, -0.25, 0.0, 100}, // a negative step
        {1.0, 0.0, INFINITY, 100},
        {0.1, 120.0 / (48000.0 * 60.0), INFINITY, 1000000}, // a million samples of 120 bpm
        {2.0, 1.0 / 44100.0, 3.0, 100000},
        {1.0, 0.25, 2.0, 0},
        {1.0, 0.25, 2.0, -5},
    };
    for (const Case& c : cases)
        ExpectSameAsOneAtATime(c.x, c.step, c.limit, c.steps);
}
// Block after block with one remembered shape, as the host position advances: each block
// starts where the last ended or where a host put it (often in a binade seen before, sometimes
// just below its top), with the step kept or changed, under any control word, and must end
// where the loop under the code's control word ends.
TEST(RepeatedAddition, BlocksSharingAShapeEndWhereTheAdditionsOneAtATimeEnd)
{
    std::mt19937_64 rng(65);
    kestrune::RepeatedAdditionShape shape;
    double x = 1.0;
    double step = 120.0 / (44100.0 * 60.0);
    for (int block = 0; block < 20000; ++block)
    {
        switch (rng() % 8)
        {
        case 0:
            x = Pick(rng);
            break;
        case 1:
            step = PickStep(rng, x);
            break;
        case 2: // the host moves the position a little, within its binade mostly
            x = std::nextafter(x, rng() % 2 ? INFINITY : 0.0);
            break;
        }
        const int64_t count = static_cast<int64_t>(rng() % 600);
        double expected;
        {
            ScopedControlWord code(kCodeControlWord);
            expected = OneAtATime(x, step, INFINITY, count).x;
        }
        // This thread's control word is any the host may have set.
        const unsigned words[] = {kCodeControlWord, kCodeControlWord | _MM_ROUND_UP,
                                  kCodeControlWord | _MM_ROUND_TOWARD_ZERO | kFlushBits};
        double got;
        {
            ScopedControlWord host(words[rng() % 3]);
            got = kestrune::AddRepeatedlyAsCode(x, step, count, &shape);
        }
        ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
            << std::hexfloat << "block " << block << " x " << x << " step " << step << " count "
            << count;
        x = got;
    }
}
} // namespace
