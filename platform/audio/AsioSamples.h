// The sample formats of the multichannel driver interface (its published type numbers) and
// their conversion to and from floats, whole buffers at a time without allocation. Integer
// formats are scaled, truncated toward zero and stored without clipping: a product with no
// 32-bit integer (out of range, or not a number) becomes 0x80000000 as the SSE conversion
// gives it, never undefined behaviour.
#pragma once

#include "platform/text/IntegerConversion.h"

#include <cstdint>

enum AsioSampleType : int32_t
{
    kAsioInt16MSB = 0,
    kAsioInt24MSB = 1,
    kAsioInt32MSB = 2,
    kAsioFloat32MSB = 3,
    kAsioFloat64MSB = 4,
    kAsioInt32MSB16 = 8,
    kAsioInt32MSB18 = 9,
    kAsioInt32MSB20 = 10,
    kAsioInt32MSB24 = 11,
    kAsioInt16LSB = 16,
    kAsioInt24LSB = 17,
    kAsioInt32LSB = 18,
    kAsioFloat32LSB = 19,
    kAsioFloat64LSB = 20,
    kAsioInt32LSB16 = 24,
    kAsioInt32LSB18 = 25,
    kAsioInt32LSB20 = 26,
    kAsioInt32LSB24 = 27,
};

// Bytes per sample of a type; 0 for a type the interface does not know.
int AsioSampleBytes(int32_t type);

// `count` samples of `type` at `source` into floats: 16, 17 and 18 scaled by 1/32768,
// 1/8388608 and 1/2147483648, 19 copied, every other type zeros.
void ConvertAsioToFloat(int32_t type, const void* source, float* target, int count);
// `count` floats into samples of `type`: 16 x 32767.49999, 17 x 8388607 (low 3 bytes),
// 18 x 2147483647.49999, 19 copied; the other known types get zeros, an unknown type is left
// as it is.
void ConvertFloatToAsio(int32_t type, const float* source, void* target, int count);

// The host's answer to a driver message (selector, value): 1 asks whether a selector is
// supported (1 for 2, 3, 5 and 6), 2 the host's version (2), 3 a reset request (posted as
// command 2011; 1), 5 a resync and 6 changed latencies (1); 4, 7, 8 and any other 0.
int AnswerAsioMessage(int selector, int value);
