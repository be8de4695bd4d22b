// Float-to-integer conversion with the SSE instruction's answer for values that have no 32-bit
// integer, so that no conversion is undefined behaviour.
#pragma once

#include <cstdint>

// The value truncated toward zero; INT32_MIN (cvttsd2si's "integer indefinite") for NaN and
// for values outside the 32-bit range.
inline int32_t TruncateToInt32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
