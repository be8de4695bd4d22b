// The in-place radix-2 complex Fourier transform the array and sample components share, and
// the rounding of a length down to a power of two that they use to choose its length.
//
// Direction 1 is the forward transform (negative exponent, result divided by n); every other
// direction is the inverse (positive exponent, no scaling), so forward then inverse gives the
// input back. The twiddle factors come from a square-root recurrence (one pair of square
// roots per stage, no sine): results differ from a sine-table transform by the recurrence's own
// rounding drift, which grows with n. The recurrence's values are computed once per stage and
// kept (static storage, at most 4 MB), and the butterflies run in a cache-friendly order; the
// results are those of the plain stage-by-stage loop bit for bit. Built without fused
// multiply-add so that results are the same on every machine.
#pragma once

#include <cstdint>

// Transforms re[k] + i im[k], k < n, in place. n must be a power of two (0 and 1 leave the
// arrays as they are); any other n leaves them unchanged rather than index past them.
void ComputeFft(int16_t direction, int32_t n, double* re, double* im);

// n below 2 gives n; otherwise the largest power of two not above n (2^31 for n of 2^31 and
// more, where doubling past it would wrap).
uint32_t FloorPowerOfTwo(uint32_t n);
