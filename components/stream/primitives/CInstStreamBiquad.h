// The biquad filter and the low-pass biquad coefficients, float and double.
//
// CInstStreamBiquad runs a direct form II biquad whose coefficients are stream inputs: input 0
// the signal, inputs 1 to 5 b0, b1, b2, a1, a2 of (b0 + b1 z^-1 + b2 z^-2) /
// (1 + a1 z^-1 + a2 z^-2). The float variant passes its delayed state through a guard
// ((d + 1e-18) - 1e-18) that flushes values too small to survive it, so a decaying filter
// never reaches the slow denormal range; the double variant has no guard.
//
// CInstStreamBiquadCoefs turns a cutoff (input 0, relative to half the sample rate, clamped to
// [0.01, 0.997]; a NaN takes 0.997) and a resonance Q (input 1) into the five coefficients of a
// bilinear low-pass with prewarped K = tan(pi c / 2) read from the sine and cosine tables, in
// the order of the biquad's inputs 1 to 5. It recomputes them only on samples whose running
// counter is a multiple of 4; its outputs hold in between (and read 0 until the first such
// sample after a rebuild). The float variant takes 1/(1 + K/Q + K^2) from the 12-bit
// approximate reciprocal, the double variant divides. A Q of 0 makes K/Q infinite: a2 becomes
// NaN and the other four 0.
#pragma once

#include "components/stream/primitives/CInstStreamPrimitive.h"

// Entries of the sine table per quarter cycle: the cutoff's index scale.
inline constexpr int kBiquadQuarterTableSize = 16384;

CString BiquadTemplateText(bool isDouble);
CString BiquadCoefsTemplateText(bool isDouble);

KESTRUNE_STREAM_FINAL_CLASS(CInstStreamBiquad, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamBiquadDouble, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamBiquadCoefs, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamBiquadCoefsDouble, CInstStreamFixed)
