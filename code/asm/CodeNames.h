// The name lists of the code languages: the wave shapes of the assembler's wavetable
// references, and the named constants that DSP code, assembler code and their colouring know.
#pragma once

#include <array>

inline constexpr std::array<const char*, 8> WaveShapeNames = {
    "sine", "dsine", "cosine", "dcosine", "sawtooth", "dsawtooth", "triangle", "dtriangle",
};

// The seven KT_ names are offsets into a stream process's data memory; the others are pi, e
// and the square root of 2, in single precision and, with the prefix D, in double precision.
inline constexpr std::array<const char*, 13> CodeConstantNames = {
    "KT_CHANNEL_GATE_OFFSET",
    "KT_CHANNEL_TRIGGER_OFFSET",
    "KT_SAMPLE_POS_OFFSET",
    "KT_FRAME_POS_OFFSET",
    "KT_CHANNEL_MASK_OFFSET",
    "KT_CHANNEL_GLOBAL_ID_OFFSET",
    "KT_IS_POLY_PROCESS",
    "PI",
    "DPI",
    "E",
    "DE",
    "SQRT2",
    "DSQRT2",
};
