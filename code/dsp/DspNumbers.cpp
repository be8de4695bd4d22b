/*
 * Writes constants as text that reads back to the same value, and narrows doubles to int32 with a
 * fixed answer for those that do not fit.
 */
#include "code/dsp/DspNumbers.h"

#include "platform/text/Numbers.h"

#include <cmath>
#include <cstring>

namespace dspnum
{
namespace
{
template <class Bits, class T> bool SpecialText(T value, std::string* text)
{
    // Negative zero compares equal to zero, so its sign bit is tested as well.
    if ((value == T(0) && std::signbit(value)) || !std::isfinite(value))
    {
        Bits bits;
        std::memcpy(&bits, &value, sizeof bits);
        *text = kestrune::FormatC("0x%llx", static_cast<unsigned long long>(bits));
        return true;
    }
    return false;
}
} // namespace

std::string FloatText(float value)
{
    std::string text;
    if (SpecialText<uint32_t>(value, &text))
        return text;
    text = kestrune::FormatC("%g", static_cast<double>(value));
    // 1234567 prints as 1.23457e+06, which reads back as 1234570, so nine digits are written.
    if (static_cast<float>(kestrune::ParseDoubleC(text.c_str())) != value)
        text = kestrune::FormatC("%.9g", static_cast<double>(value));
    return text;
}

std::string DoubleText(double value)
{
    std::string text;
    if (SpecialText<uint64_t>(value, &text))
        return text;
    text = kestrune::FormatC("%g", value);
    if (kestrune::ParseDoubleC(text.c_str()) != value)
        text = kestrune::FormatC("%.17g", value);
    return text;
}

int32_t TruncToInt32(double value)
{
    // Both limits are exclusive: -2147483648.9 still truncates to -2147483648, which fits.
    if (std::isnan(value) || value >= 2147483648.0 || value <= -2147483649.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
} // namespace dspnum
