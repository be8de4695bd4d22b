// Sizes and positions in grid units are floats, read from files or dragged; connector offsets
// are int16. A plain conversion of a float outside the int16 range (or of NaN) is undefined
// behaviour, so every float that becomes an offset goes through here.
#pragma once

#include <cstdint>

// Truncated toward zero and held to the int16 range; NaN gives 0.
inline int16_t SaturateToInt16(double value)
{
    if (value != value)
        return 0;
    if (value >= 32767.0)
        return INT16_MAX;
    if (value <= -32768.0)
        return INT16_MIN;
    return static_cast<int16_t>(value);
}
