// The oscillators (saw, triangle, sine) and the table trigonometry (sin1, cos1, tan1), float
// and double.
//
// An oscillator's input 0 is the frequency relative to half the sample rate; the phase (in
// cycles) advances by half of it per sample and keeps in [0, 1) as phase - trunc(phase).
// Input 1 is a phase offset in cycles, input 2 a sync mask: a rising edge of a lane's mask
// restarts that lane's phase at 0 (a mask held true does not restart it again). The output
// uses the phase before this sample's advance.
//
// Saw and triangle read the band-limited wave tables: table w = trunc(min(1/f, 1023)) AND 1023
// keeps every harmonic below the Nyquist frequency (the float variant takes 1/f from the
// 12-bit approximate reciprocal, so a frequency of 0 or NaN gives table 1023); the output
// interpolates linearly between the entries at i = round((phase + offset) * 2048) and i + 1,
// by the remainder of that rounding. The sine oscillator outputs the sine-table entry at
// round((phase + offset) * 65536) AND 65535, without interpolation.
//
// sin1, cos1 and tan1 take x in cycles: the entry at round(x * 65536) AND 65535 of the sine or
// cosine table; tan1 divides the two entries on the x87 stack at its double precision and
// rounds once into the output.
//
// Table reads go lane by lane through the x87 stack, whose stores come back in reverse lane
// order; the templates store lane 3 first.
#pragma once

#include "components/stream/primitives/CInstStreamPrimitive.h"

inline constexpr int kOscLastWave = 1023;       // highest wave table number (and its mask)
inline constexpr int kOscWaveSamples = 2048;    // entries per wave table
inline constexpr int kOscWaveShift = 11;        // log2 of kOscWaveSamples
inline constexpr int kOscSineTableSize = 65536; // sine-table entries per cycle

enum class OscShape
{
    Saw,
    Triangle,
    Sine
};
enum class TrigFunction
{
    Sin,
    Cos,
    Tan
};

CString OscillatorTemplateText(OscShape shape, bool isDouble);
CString TrigTemplateText(TrigFunction function, bool isDouble);

KESTRUNE_STREAM_FINAL_CLASS(CInstStreamOscSaw, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamOscSawDouble, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamOscTriangle, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamOscTriangleDouble, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamOscSine, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamOscSineDouble, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamSin1, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamSin1Double, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamCos1, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamCos1Double, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamTan1, CInstStreamFixed)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamTan1Double, CInstStreamFixed)
