// 32-bit two's-complement arithmetic that wraps on overflow, as event integers do. Signed
// overflow is undefined in C++, so every operation goes through unsigned arithmetic; the two
// cases the processor faults on (INT32_MIN / -1 and INT32_MIN % -1) have fixed answers:
// the quotient wraps to INT32_MIN and the remainder is 0.
#pragma once

#include <cstdint>
#include <limits>

namespace int32math
{
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

constexpr int32_t FromBits(uint32_t bits)
{
    return static_cast<int32_t>(bits); // modular since C++20
}
constexpr int32_t Add(int32_t a, int32_t b)
{
    return FromBits(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t Sub(int32_t a, int32_t b)
{
    return FromBits(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t Mul(int32_t a, int32_t b)
{
    return FromBits(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t Neg(int32_t a)
{
    return FromBits(0u - static_cast<uint32_t>(a));
}
// The most negative value is its own absolute value.
constexpr int32_t Abs(int32_t a)
{
    return a < 0 ? Neg(a) : a;
}
// Truncating quotient; 0 for a zero divisor.
constexpr int32_t Div(int32_t a, int32_t b)
{
    if (b == 0)
        return 0;
    if (b == -1)
        return Neg(a);
    return a / b;
}
// Remainder with the sign of a; 0 for a zero divisor.
constexpr int32_t Mod(int32_t a, int32_t b)
{
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}
// Shifts by the low five bits of count; the right shift fills with the sign bit.
constexpr int32_t ShiftLeft(int32_t a, int32_t count)
{
    return FromBits(static_cast<uint32_t>(a) << (static_cast<uint32_t>(count) & 31u));
}
constexpr int32_t ShiftRight(int32_t a, int32_t count)
{
    return a >> (static_cast<uint32_t>(count) & 31u); // arithmetic since C++20
}
} // namespace int32math
