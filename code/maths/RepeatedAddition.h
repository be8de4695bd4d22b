// Repeated addition of one step to a double, with the result of the additions made one at a
// time (each rounded as the processor rounds it), in time that does not grow with the number of
// additions where they can be taken together. The block runner moves the host position and the
// scheduler its sample time this way, sample by sample, without a loop over the samples.
#pragma once

#include <cstdint>

namespace kestrune
{
// Adds `step` to *x while *x < limit and fewer than `maxSteps` additions were made; answers how
// many were made. *x ends as `for (n = 0; n < maxSteps && *x < limit; ++n) *x += step;` leaves
// it, bit for bit, under the current SSE control word.
int64_t AddWhileBelow(double* x, double step, double limit, int64_t maxSteps);

// x after `count` additions of `step`, the same way.
double AddRepeatedly(double x, double step, int64_t count);

// What a run of additions depends on besides where it starts: x's binade and the step, and
// the step in whole units of that binade. A caller that adds the same step block after block
// (the host position) keeps one, so that a run in a binade seen before skips working them out.
struct RepeatedAdditionShape
{
    uint64_t biased = ~uint64_t{0}; // x's sign and exponent bits; none matches at first
    uint64_t stepBits = 0;
    int64_t increment = 0; // step rounded to units of the binade
    int64_t whole = 0;     // step's whole units
};

// x after the additions as the stream code's additions leave it: under the code's control word
// (ScopedCodeMxcsr), whatever the calling thread's. Reading the control word costs more than
// the rest of a run, and runs taken together do not depend on it (their sums are exact), so
// it is set only for additions taken one at a time. With `shape`, the shape of its first run is
// remembered there (the same bits either way).
double AddRepeatedlyAsCode(double x, double step, int64_t count,
                           RepeatedAdditionShape* shape = nullptr);
} // namespace kestrune
