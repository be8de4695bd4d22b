// The radix-2 transform: its own small cases, and random vectors against numpy.fft.
#include "MathsOracle.h"

#include "code/maths/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// The double nearest to pi. Sines and cosines built from it carry rounding errors around 1e-16, so
// the tests that use it compare with a tolerance, while those on halves and quarters compare
// exactly.
constexpr double kPi = 3.141592653589793;

// Direction 0 is in the list because other values than 1 select the inverse. At length 1 the
// forward scaling divides by 1, so both directions must hand back the input unchanged.
TEST(Fft, LengthsZeroAndOneChangeNothing)
{
    for (int16_t direction : {1, -1, 0})
    {
        double re[1] = {3.5};
        double im[1] = {-2.0};
        ComputeFft(direction, 0, re, im);
        ComputeFft(direction, 1, re, im);
        EXPECT_EQ(re[0], 3.5);
        EXPECT_EQ(im[0], -2.0);
    }
}

TEST(Fft, SmallForwardCases)
{
    // Two equal samples sum to 2 and differ by 0; the forward transform divides by n, which gives
    // 1 and 0. These values are exact in binary, so plain equality holds.
    double re2[2] = {1, 1}, im2[2] = {0, 0};
    ComputeFft(1, 2, re2, im2);
    EXPECT_EQ(re2[0], 1.0);
    EXPECT_EQ(re2[1], 0.0);
    EXPECT_EQ(im2[0], 0.0);
    EXPECT_EQ(im2[1], 0.0);

    // A unit impulse spreads evenly, 1/4 into each bin. Feeding that result to the inverse below,
    // which does not scale, adds up 4 * 0.25 = 1 at index 0 and cancels elsewhere, so the pair is
    // a round trip.
    double re4[4] = {1, 0, 0, 0}, im4[4] = {0, 0, 0, 0};
    ComputeFft(1, 4, re4, im4);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(re4[k], 0.25);
        EXPECT_EQ(im4[k], 0.0);
    }
    ComputeFft(-1, 4, re4, im4);
    EXPECT_EQ(re4[0], 1.0);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(re4[k], 0.0);
}

TEST(Fft, CosineAndTheExponentsSign)
{
    // One cosine cycle over 8 samples splits between bins 1 and 7. Each holds 8/2 = 4 before
    // scaling: 0.5 after the forward division by 8, and 4.0 from the unscaled inverse, which
    // therefore gets a wider tolerance.
    double re[8], im[8], reInv[8], imInv[8];
    for (int j = 0; j < 8; ++j)
    {
        re[j] = reInv[j] = std::cos(2 * kPi * j / 8);
        im[j] = imInv[j] = 0;
    }
    ComputeFft(1, 8, re, im);
    ComputeFft(-1, 8, reInv, imInv);
    for (int k = 0; k < 8; ++k)
    {
        const bool peak = k == 1 || k == 7;
        EXPECT_NEAR(re[k], peak ? 0.5 : 0.0, 1e-15) << k;
        EXPECT_NEAR(im[k], 0.0, 1e-15) << k;
        EXPECT_NEAR(reInv[k], peak ? 4.0 : 0.0, 1e-14) << k;
    }
    // A cosine is symmetric and cannot show the exponent's sign. The rotating exponential can:
    // with the forward transform's negative exponent it lands whole in bin 1, while a positive one
    // would put it in bin 7.
    for (int j = 0; j < 8; ++j)
    {
        re[j] = std::cos(2 * kPi * j / 8);
        im[j] = std::sin(2 * kPi * j / 8);
    }
    ComputeFft(1, 8, re, im);
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_NEAR(re[k], k == 1 ? 1.0 : 0.0, 1e-15) << k;
        EXPECT_NEAR(im[k], 0.0, 1e-15) << k;
    }
}

TEST(Fft, EveryOtherDirectionIsTheInverse)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> re(16), im(16);
    for (int k = 0; k < 16; ++k)
    {
        re[k] = d(rng);
        im[k] = d(rng);
    }
    // The result for -1 is the reference. The comparison is exact because the other values must
    // take the same path, not merely a similar one; 32767 is the largest int16_t.
    std::vector<double> refRe = re, refIm = im;
    ComputeFft(-1, 16, refRe.data(), refIm.data());
    for (int16_t direction : {0, 2, -5, 32767})
    {
        std::vector<double> r = re, i = im;
        ComputeFft(direction, 16, r.data(), i.data());
        EXPECT_EQ(r, refRe) << direction;
        EXPECT_EQ(i, refIm) << direction;
    }
}

// A length that is not a power of two would index past the arrays: it changes nothing.
TEST(Fft, OtherLengthsChangeNothing)
{
    // The arrays hold 12 values, enough for the largest length tried. The calls share them, so a
    // change made by any one call would still show in the checks after the loop.
    std::vector<double> re(12, 1.0), im(12, 2.0);
    for (int32_t n : {3, 6, 12, -4})
        ComputeFft(1, n, re.data(), im.data());
    EXPECT_EQ(re, std::vector<double>(12, 1.0));
    EXPECT_EQ(im, std::vector<double>(12, 2.0));
}

// The loop as it is written down: bit-reversal swaps, then per stage the twiddles from the
// square-root recurrence, butterflies taken twiddle by twiddle. The transform may run its
// butterflies in any order, but its results must be these bit for bit.
void PlainTransform(int16_t direction, int32_t n, double* re, double* im)
{
    // Counts the stages, log2 of n: for n = 8, c takes 1, 2, 4, 8 and m ends at 3; for n = 1 it
    // ends at 0 and no stage runs. The 64-bit counter keeps the doubling from overflowing for
    // large n.
    int m = -1;
    for (int64_t c = 1; c <= n; c *= 2)
        ++m;
    // j runs through the bit-reversed indices, adding one from the top bit down: for n = 8 it goes
    // 0, 4, 2, 6, 1, 5, 3, 7. The loop must stop before i = n - 1, where j is all ones: k would
    // reach 0 and the inner loop would never end.
    int32_t j = 0;
    for (int32_t i = 0; i < n - 1; ++i)
    {
        // Swapping while i is below j exchanges each pair once; without the test the second visit
        // would undo the first.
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
    // (c1, c2) is the cosine and sine of the angle between neighbouring twiddles, starting at half
    // a turn and halved after each stage. (u1, u2) is the current twiddle, restarted at 1 and
    // turned by that angle for each j.
    double c1 = -1.0, c2 = 0.0;
    int32_t l2 = 1;
    for (int stage = 0; stage < m; ++stage)
    {
        const int32_t l1 = l2;
        l2 = 2 * l1;
        double u1 = 1.0, u2 = 0.0;
        for (j = 0; j < l1; ++j)
        {
            // With l1 = 2 and n = 8, j = 0 pairs (0,2) and (4,6), and j = 1 pairs (1,3) and (5,7).
            // The upper element is written first because it needs the old value of the lower one.
            for (int32_t i = j; i < n; i += l2)
            {
                const int32_t i1 = i + l1;
                const double t1 = u1 * re[i1] - u2 * im[i1];
                const double t2 = u1 * im[i1] + u2 * re[i1];
                re[i1] = re[i] - t1;
                im[i1] = im[i] - t2;
                re[i] = re[i] + t1;
                im[i] = im[i] + t2;
            }
            // The new u1 waits in z because the next line still needs the old one.
            const double z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        // Half-angle formulas: from c1 = -1 they give c2 = 1 and c1 = 0, then both become
        // sqrt(0.5). c2 has to be computed before c1 is overwritten. The forward direction negates
        // the sine.
        c2 = std::sqrt((1.0 - c1) * 0.5);
        if (direction == 1)
            c2 = -c2;
        c1 = std::sqrt((1.0 + c1) * 0.5);
    }
    if (direction == 1)
        for (int32_t k = 0; k < n; ++k)
        {
            re[k] = re[k] / static_cast<double>(n);
            im[k] = im[k] / static_cast<double>(n);
        }
}

// Equal bits, or both NaN (which NaN an operation passes on is the processor's choice).
bool SameBits(double a, double b)
{
    // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

TEST(Fft, ResultsAreThePlainLoopsBitForBit)
{
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> d(-1, 1);
    // Random values, then the same with signed zeros, infinities and a NaN spread in, whose
    // signs and spreading depend on the exact operations.
    const double specials[] = {0.0, -0.0, INFINITY, -INFINITY, NAN, 1e-310, -1e308};
    for (int variant = 0; variant < 2; ++variant)
        for (int log = 0; log <= (variant == 0 ? 18 : 14); ++log)
            for (int16_t direction : {1, -1})
            {
                const int32_t n = int32_t(1) << log;
                SCOPED_TRACE(testing::Message()
                             << "n " << n << " direction " << direction << " variant " << variant);
                std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
                for (int32_t k = 0; k < n; ++k)
                {
                    re[size_t(k)] = d(rng);
                    im[size_t(k)] = d(rng);
                    // About one index in five gets a special value, in either the real or the
                    // imaginary part. From 64 points on the choice is limited to the two signed
                    // zeros: every output depends on every input, so one NaN would turn a long
                    // result into NaNs throughout.
                    if (variant == 1 && rng() % 5 == 0)
                        (rng() % 2 ? re : im)[size_t(k)] = specials[rng() % (log < 6 ? 7 : 2)];
                }
                std::vector<double> refRe = re, refIm = im;
                PlainTransform(direction, n, refRe.data(), refIm.data());
                ComputeFft(direction, n, re.data(), im.data());
                // Mismatches are counted so that a broken transform reports one failure per case
                // instead of up to 262144.
                int32_t mismatches = 0;
                for (size_t k = 0; k < size_t(n); ++k)
                    mismatches += !SameBits(re[k], refRe[k]) || !SameBits(im[k], refIm[k]);
                EXPECT_EQ(mismatches, 0);
            }
}

TEST(Fft, FloorPowerOfTwo)
{
    // The largest power of two not above the argument, with 0 for 0. The last three cases check
    // the top bit, where a signed or doubling computation would overflow.
    const uint32_t cases[][2] = {{0, 0},
                                 {1, 1},
                                 {2, 2},
                                 {3, 2},
                                 {1000, 512},
                                 {1024, 1024},
                                 {1025, 1024},
                                 {0x7FFFFFFF, 0x40000000},
                                 {0x80000000u, 0x80000000u},
                                 {0xFFFFFFFFu, 0x80000000u}};
    for (const auto& c : cases)
        EXPECT_EQ(FloorPowerOfTwo(c[0]), c[1]) << c[0];
}

// Writes the raw 8-byte doubles of a, then those of b, with no header. This is the layout the
// oracle script is given, and ReadDoubles takes its answer back in the same form.
void WriteDoubles(const std::string& path, const std::vector<double>& a,
                  const std::vector<double>& b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size() * 8));
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size() * 8));
}

std::vector<double> ReadDoubles(const std::string& path, size_t count)
{
    // A short or missing file fails the calling test through the count check, and the values not
    // read stay 0.
    std::vector<double> v(count);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(count * 8));
    EXPECT_EQ(static_cast<size_t>(in.gcount()), count * 8);
    return v;
}

TEST(Fft, RandomVectorsMatchNumpy)
{
    std::string dir = (std::filesystem::temp_directory_path() / "kestrune-fft-XXXXXX").string();
    // mkdtemp replaces the X characters in the string's own buffer, so dir names the created
    // directory afterwards.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::mt19937_64 rng(1234);
    std::uniform_real_distribution<double> d(-1, 1);
    struct Case
    {
        int n;
        int16_t direction;
        double tolerance; // relative to the largest magnitude of the result
    };
    // The longest case has a looser tolerance because twiddles come from repeated multiplication:
    // its last stage has 32768 of them, and rounding errors build up along the way.
    const Case cases[] = {{2, 1, 1e-12},    {8, -1, 1e-12},    {64, 1, 1e-12},  {256, -1, 1e-12},
                          {1024, 1, 1e-12}, {1024, -1, 1e-12}, {65536, 1, 1e-8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        std::vector<double> re(static_cast<size_t>(c.n)), im(static_cast<size_t>(c.n));
        for (int k = 0; k < c.n; ++k)
        {
            re[static_cast<size_t>(k)] = d(rng);
            im[static_cast<size_t>(k)] = d(rng);
        }
        // The input must be on disk before ComputeFft overwrites re and im in place. The same two
        // file names serve each case in turn.
        WriteDoubles(dir + "/in", re, im);
        mathstest::RunOracle("fft.py", {std::to_string(c.direction), dir + "/in", dir + "/out"});
        const std::vector<double> ref = ReadDoubles(dir + "/out", 2 * static_cast<size_t>(c.n));
        ComputeFft(c.direction, c.n, re.data(), im.data());
        double largest = 0, worst = 0;
        for (size_t k = 0; k < re.size(); ++k)
        {
            // ref holds all the real parts, then all the imaginary ones, hence the offset by
            // re.size(). The error is a distance in the complex plane, judged against the largest
            // bin, so that bins near zero do not demand an impossible relative accuracy.
            largest = std::max(largest, std::hypot(ref[k], ref[k + re.size()]));
            worst = std::max(worst, std::hypot(re[k] - ref[k], im[k] - ref[k + re.size()]));
        }
        EXPECT_LE(worst, c.tolerance * largest);
    }
    std::filesystem::remove_all(dir);
}
} // namespace
