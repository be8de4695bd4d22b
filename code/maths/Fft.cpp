// The radix-2 transform and the power-of-two rounding (see Fft.h).
#include "code/maths/Fft.h"

#include <cmath>
#include <utility>

namespace
{
bool IsPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}
} // namespace

void ComputeFft(int16_t direction, int32_t n, double* re, double* im)
{
    if (n < 2 || !IsPowerOfTwo(n))
        return;
    int stages = -1;
    for (int64_t c = 1; c <= n; c *= 2)
        ++stages;

    int32_t j = 0;
    for (int32_t i = 0; i < n - 1; ++i)
    {
        if (i < j)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int32_t k = n >> 1;
        while (k <= j)
        {
            j -= k;
            k >>= 1;
        }
        j += k;
    }

    double c1 = -1.0;
    double c2 = 0.0;
    int32_t l2 = 1;
    for (int stage = 0; stage < stages; ++stage)
    {
        const int32_t l1 = l2;
        l2 = 2 * l1;
        double u1 = 1.0;
        double u2 = 0.0;
        for (int32_t jj = 0; jj < l1; ++jj)
        {
            for (int32_t i = jj; i < n; i += l2)
            {
                const int32_t i1 = i + l1;
                const double t1 = u1 * re[i1] - u2 * im[i1];
                const double t2 = u1 * im[i1] + u2 * re[i1];
                re[i1] = re[i] - t1;
                im[i1] = im[i] - t2;
                re[i] += t1;
                im[i] += t2;
            }
            const double z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        c2 = std::sqrt((1.0 - c1) * 0.5);
        if (direction == 1)
            c2 = -c2;
        c1 = std::sqrt((1.0 + c1) * 0.5);
    }

    if (direction == 1)
    {
        const double scale = static_cast<double>(n);
        for (int32_t k = 0; k < n; ++k)
        {
            re[k] /= scale;
            im[k] /= scale;
        }
    }
}

uint32_t FloorPowerOfTwo(uint32_t n)
{
    if (n < 2)
        return n;
    if (n >= 0x80000000u)
        return 0x80000000u;
    uint32_t b = 1;
    while (b <= n)
        b *= 2;
    return b / 2;
}
