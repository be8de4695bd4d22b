// Numbers in the translator's output and folding: the texts of materialised constants and the
// conversion of a double to a 32-bit integer as the packed conversions do it.
#pragma once

#include <cstdint>
#include <string>

namespace dspnum
{
// "%g" when it reads back as the same float (double), else "%.9g" ("%.17g"), so every constant
// keeps its value; negative zero, the infinities and NaNs as "0x" and their bit pattern.
std::string FloatText(float value);
std::string DoubleText(double value);
// Truncation toward zero; NaN and values outside the int32 range give INT32_MIN (the packed
// conversions' "integer indefinite").
int32_t TruncToInt32(double value);
} // namespace dspnum
