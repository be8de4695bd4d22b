// The name lists of the code languages: the wave shapes of the assembler's wavetable
// references, and the named constants that DSP code, assembler code and their colouring know.
#pragma once

#include <array>

inline constexpr std::array<const char*, 8> WaveShapeNames = {
    "sine", "dsine", "cosine", "dcosine", "sawtooth", "dsawtooth", "triangle", "dtriangle",
};

// The named constants (code/asm/CodeConstants.def): the seven KT_ names are offsets into a
// stream process's data memory; the others are pi, e and the square root of 2, in single
// precision and, with the prefix D, in double precision.
inline constexpr std::array CodeConstantNames = {
#define CODE_OFFSET(name) #name,
#define CODE_NUMBER(name, isDouble, value) #name,
#include "code/asm/CodeConstants.def"
#undef CODE_OFFSET
#undef CODE_NUMBER
};
