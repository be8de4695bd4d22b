// Why additions can be taken together: a positive normal double x lies in a binade
// [2^(e-1), 2^e) where the doubles are the multiples of u = 2^(e-53). With x a multiple of u,
// x + step rounded to nearest is x + d, d being step rounded to a multiple of u, as long as
// the exact sum stays below 2^e and step is not exactly halfway between two multiples of u
// (a tie goes to the even neighbour, which depends on x). So within the binade the sums are
// x + j d exactly, computed here in integers of u; what leaves the binade, a tie, a rounding
// mode other than to nearest, or anything not positive and normal goes one addition at a time.
#include "code/maths/RepeatedAddition.h"

#include "platform/exec/ExecutableBuffer.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <limits>
#include <xmmintrin.h>

namespace kestrune
{
namespace
{
constexpr int64_t kTwo53 = int64_t{1} << 53;

// The run of additions from x that stay in x's binade with one increment: `length` of them
// (0 when none can be taken together), x after j of them being (units + j * increment) * ulp.
struct Run
{
    int64_t length = 0;
    int64_t units = 0;
    int64_t increment = 0;
    int64_t whole = 0; // the step's whole units
    double ulp = 0;
    double inverseUlp = 0;
};

Run RunFrom(double x, double step, int64_t maxSteps)
{
    Run run;
    if (!(x >= 0x1p-900 && x < 0x1p1000 && step >= DBL_MIN && step < 0x1p1000))
        return run;
    // x = units * ulp with units in [2^52, 2^53): the significand with its leading bit.
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t biased = bits >> 52;
    run.units = static_cast<int64_t>((bits & (kTwo53 / 2 - 1)) | kTwo53 / 2);
    run.ulp = std::bit_cast<double>((biased - 52) << 52);
    run.inverseUlp = std::bit_cast<double>((2046 + 52 - biased) << 52);
    const double t = step * run.inverseUlp; // step in ulps, exact where it matters
    if (!(t < 0x1p52))
        return run;
    const double whole = static_cast<double>(static_cast<int64_t>(t));
    const double part = t - whole;
    if (part == 0.5)
        return run;
    run.increment = static_cast<int64_t>(whole) + (part > 0.5 ? 1 : 0);
    run.whole = static_cast<int64_t>(whole);
    // Addition j (from 0) keeps its exact sum below the binade's top 2^53 ulps while
    // units + j * increment + whole <= 2^53 - 1.
    const int64_t room = kTwo53 - 1 - run.units - static_cast<int64_t>(whole);
    if (room < 0)
        return run;
    // All maxSteps fit when (maxSteps - 1) * increment <= room; the quotient only otherwise.
    int64_t span = 0;
    const bool fits = run.increment == 0 ||
                      (!__builtin_mul_overflow(maxSteps - 1, run.increment, &span) && span <= room);
    run.length = fits ? maxSteps : std::min(maxSteps, room / run.increment + 1);
    return run;
}

bool RoundsToNearest()
{
    return (_mm_getcsr() & _MM_ROUND_MASK) == _MM_ROUND_NEAREST;
}
} // namespace

int64_t AddWhileBelow(double* x, double step, double limit, int64_t maxSteps)
{
    // No addition at all (an event due at the sample time itself): the control word, which
    // costs more to read than the rest, is not looked at.
    if (maxSteps <= 0 || !(*x < limit))
        return 0;
    const bool together = RoundsToNearest();
    int64_t taken = 0;
    while (taken < maxSteps && *x < limit)
    {
        const Run run = together ? RunFrom(*x, step, maxSteps - taken) : Run{};
        if (run.length == 0)
        {
            const double sum = *x + step;
            // An addition that leaves x as it is leaves it so every time after.
            const bool stays = std::bit_cast<uint64_t>(sum) == std::bit_cast<uint64_t>(*x);
            *x = sum;
            taken = stays ? maxSteps : taken + 1;
            continue;
        }
        // The first j of the run whose sum reaches the limit: units + j * increment >= limit
        // in ulps, that is >= its ceiling, the sums being whole ulps.
        int64_t take = run.length;
        const double reach = limit * run.inverseUlp;
        if (run.increment > 0 && reach < 0x1p62)
        {
            int64_t ceiling = static_cast<int64_t>(reach);
            ceiling += static_cast<double>(ceiling) < reach ? 1 : 0;
            const int64_t need = ceiling - run.units; // > 0: *x < limit
            take = std::min(take, (need + run.increment - 1) / run.increment);
        }
        *x = static_cast<double>(run.units + take * run.increment) * run.ulp;
        taken += take;
    }
    return taken;
}

double AddRepeatedly(double x, double step, int64_t count)
{
    AddWhileBelow(&x, step, std::numeric_limits<double>::infinity(), count);
    return x;
}

namespace
{
// The rest of AddRepeatedlyAsCode once a run cannot be taken together. The empty asm ties x to
// the control word's change, so no addition is moved before it (nor the sum after the restore).
[[gnu::noinline]] double AddRepeatedlyUnderCodeWord(double x, double step, int64_t count)
{
    const ScopedCodeMxcsr controlWord;
    asm volatile("" : "+x"(x));
    x = AddRepeatedly(x, step, count);
    asm volatile("" : "+x"(x));
    return x;
}
} // namespace

double AddRepeatedlyAsCode(double x, double step, int64_t count, RepeatedAdditionShape* shape)
{
    // The code's control word rounds to nearest: runs go together without looking at it.
    static_assert((ScopedCodeMxcsr::kCodeMxcsr & _MM_ROUND_MASK) == _MM_ROUND_NEAREST);
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    if (shape && count > 0 && bits >> 52 == shape->biased &&
        std::bit_cast<uint64_t>(step) == shape->stepBits)
    {
        // RunFrom's answer for this binade and step, all of whose tests but the room's depend
        // on them alone (the bounds it checks x against are powers of two).
        const int64_t units = static_cast<int64_t>((bits & (kTwo53 / 2 - 1)) | kTwo53 / 2);
        const int64_t room = kTwo53 - 1 - units - shape->whole;
        int64_t span = 0;
        if (room >= 0 &&
            (shape->increment == 0 ||
             (!__builtin_mul_overflow(count - 1, shape->increment, &span) && span <= room)))
            return static_cast<double>(units + count * shape->increment) *
                   std::bit_cast<double>((shape->biased - 52) << 52);
    }
    for (int64_t taken = 0; taken < count;)
    {
        const Run run = RunFrom(x, step, count - taken);
        if (run.length == 0)
            return AddRepeatedlyUnderCodeWord(x, step, count - taken);
        if (shape && taken == 0)
            *shape = {std::bit_cast<uint64_t>(x) >> 52, std::bit_cast<uint64_t>(step),
                      run.increment, run.whole};
        x = static_cast<double>(run.units + run.length * run.increment) * run.ulp;
        taken += run.length;
    }
    return x;
}
} // namespace kestrune
