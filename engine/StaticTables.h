// Fixed process-wide tables: the shortcut letters of primitive component types (toolbox items
// show them; the editor window creates a component when its letter is typed), and the name
// lists of the code languages (wave shapes of the assembler, the named constants that DSP
// code, assembler code and their colouring know). They are compile-time data, so they exist
// before any engine and need no lock.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

// (type id, letter) in ascending type-id order.
inline constexpr std::array<std::pair<std::int32_t, char>, 16> PrimitiveShortcutMap = {{
    {1, 'M'},
    {11, 'F'},
    {17, 'Z'},
    {22, 'Q'},
    {29, 'D'},
    {88, 'S'},
    {138, 'I'},
    {139, 'O'},
    {154, 'C'},
    {236, 'A'},
    {401, 'T'},
    {402, 'R'},
    {406, 'B'},
    {1110, 'E'},
    {1191, 'G'},
    {1192, 'P'},
}};

// The letter of a type id, 0 when it has none.
char GetPrimitiveShortcutKey(int typeId);
// The first type id in ascending order whose letter is the key's low byte, -1 when none is.
int GetPrimitiveForShortcutKey(int key);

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
