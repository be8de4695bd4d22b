// The array numerics against numpy and scipy (tests/fixtures/arrays/numeric_oracle.py):
// Fourier transforms on the power-of-two prefix, resampling bit for bit against a float32
// transcription and against numpy.interp, biquad responses against scipy.signal.freqz,
// decibels against float32 20*log10 and normalising bit for bit.
#include "code/maths/Fft.h"
#include "components/arrays/CInstArrayResample.h"
#include "components/arrays/CInstArrayTransforms.h"
#include "components/arrays/CInstBiquadResponse.h"
#include "components/arrays/CInstFourierArrays.h"
#include "tests/arrays/ArraysTestSupport.h"

#include <cmath>
#include <map>

using namespace arraystest;

namespace
{
using Floats = std::vector<float>;

// Groups the script's lines by their first blank-separated field and drops that field, so inside a
// test f[0] is the field after the kind: a line "fft 8 ..." is stored under "fft" with f[0] = "8".
std::map<std::string, std::vector<std::vector<std::string>>> OracleCases()
{
    std::map<std::string, std::vector<std::vector<std::string>>> cases;
    for (const std::string& line : RunArraysOracle("numeric_oracle.py"))
    {
        std::vector<std::string> fields = Split(line, ' ');
        const std::string kind = fields[0];
        fields.erase(fields.begin());
        cases[kind].push_back(fields);
    }
    return cases;
}

// The function-local static runs the Python script on first use only; the tests of this program
// then share the one parsed table.
const std::map<std::string, std::vector<std::vector<std::string>>>& Cases()
{
    static const auto cases = OracleCases();
    return cases;
}

// Gives 0 for a kind the script did not print, so the count assertion at the head of a test stops
// it before Cases().at(kind) can throw.
size_t CountOf(const std::string& kind)
{
    const auto it = Cases().find(kind);
    return it == Cases().end() ? 0 : it->second.size();
}

// Starts from 1.0, so a tolerance scaled by it never drops below its absolute value: {0.1, -0.3}
// gives 1, {-8, 2} gives 8.
double Largest(const std::vector<double>& v)
{
    double m = 1.0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}
} // namespace

TEST(ArraysOracle, FourierTransformsMatchNumpyOnThePowerOfTwoPrefix)
{
    ASSERT_EQ(CountOf("fft"), 10u);
    for (const char* kind : {"fft", "ifft"})
        for (const auto& f : Cases().at(kind))
        {
            TestEngine t;
            // The kind picks the component type, 1195 for "fft" and 1196 for "ifft"; both are
            // driven through the same base class and the same three inputs.
            auto* c = Make<CInstFourierPairBase>(t, std::string(kind) == "fft" ? 1195 : 1196);
            Floats re = FloatsOfHex(f[1]), im = FloatsOfHex(f[2]);
            // The source keeps the address of the vector, so re and im must stay alive until the
            // trigger has run.
            FeedFloats(t, c, 0, &re);
            FeedFloats(t, c, 1, &im);
            Trigger(c, 2);
            const std::vector<double> refRe = DoublesOf(f[3]), refIm = DoublesOf(f[4]);
            ASSERT_EQ(c->m_first.size(), refRe.size());
            // Both parts share one scale, because an imaginary part that should be zero still
            // carries rounding error in proportion to the largest value. With a largest value of
            // 500 the tolerance is 5e-4.
            const double scale = std::max(Largest(refRe), Largest(refIm));
            for (size_t i = 0; i < refRe.size(); ++i)
            {
                EXPECT_NEAR(c->m_first[i], refRe[i], 1e-6 * scale)
                    << kind << " n=" << f[0] << " " << i;
                EXPECT_NEAR(c->m_second[i], refIm[i], 1e-6 * scale)
                    << kind << " n=" << f[0] << " " << i;
            }
        }
}

TEST(ArraysOracle, EveryDirectionButOneIsTheInverse)
{
    for (int16_t direction : {0, 2, -5})
    {
        std::vector<double> re{1, 2, 3, 4, 0, -1, 2, 5}, im{0, 1, 0, -1, 2, 0, 0, 3};
        // ComputeFft overwrites its arrays, so the second run needs copies made before the first.
        std::vector<double> re2 = re, im2 = im;
        ComputeFft(direction, 8, re.data(), im.data());
        ComputeFft(-1, 8, re2.data(), im2.data());
        // No tolerance here: 0, 2 and -5 must give exactly the values that -1 gives.
        EXPECT_EQ(re, re2) << direction;
        EXPECT_EQ(im, im2) << direction;
    }
}

TEST(ArraysOracle, ResamplingMatchesAFloat32TranscriptionBitForBit)
{
    ASSERT_EQ(CountOf("resample"), 54u);
    for (const auto& f : Cases().at("resample"))
    {
        Floats out;
        // The fields are size, mode, wrap flag, source and expected result, the last two as float
        // bit patterns.
        arrays::Resample(FloatsOfHex(f[3]), std::stoi(f[0]), std::stoi(f[1]), f[2] == "1", out);
        EXPECT_TRUE(SameFloats(out, FloatsOfHex(f[4])))
            << "size " << f[0] << " mode " << f[1] << " wrap " << f[2];
    }
}

TEST(ArraysOracle, LinearResamplingMatchesNumpyInterp)
{
    ASSERT_EQ(CountOf("interp"), 3u);
    for (const auto& f : Cases().at("interp"))
    {
        TestEngine t;
        auto* c = Make<CInstFloatArrayResample>(t, 529);
        Floats src = FloatsOfHex(f[1]);
        FeedFloats(t, c, 0, &src);
        Feed(t, c, 1, kInt)->i = std::stoi(f[0]);
        // Input 2 selects the mode; 1 is the one compared with linear interpolation.
        Feed(t, c, 2, kInt)->i = 1;
        Trigger(c, 0);
        const Floats keep = FloatsOfHex(f[2]);
        const std::vector<double> ref = DoublesOf(f[3]);
        ASSERT_EQ(c->m_result.size(), ref.size());
        // keep is a mask from the script with one entry per result element; positions where it is
        // 0 are not compared.
        for (size_t k = 0; k < ref.size(); ++k)
            if (keep[k] != 0.0f)
                EXPECT_NEAR(c->m_result[k], ref[k], 1e-5 * Largest(ref)) << k;
    }
}

TEST(ArraysOracle, BiquadResponsesMatchScipyFreqz)
{
    ASSERT_EQ(CountOf("biquad"), 15u);
    for (const auto& f : Cases().at("biquad"))
    {
        arrays::BiquadSpec s{};
        // The order of this table must follow the script's columns: fields 0 to 7 fill the
        // coefficients and the frequency limits, 8 to 10 the sampling, and 11 to 13 hold the
        // references.
        double* coefficients[] = {&s.b0, &s.b1, &s.b2, &s.a0, &s.a1, &s.a2, &s.fmin, &s.fmax};
        for (int k = 0; k < 8; ++k)
            *coefficients[k] = std::stod(f[static_cast<size_t>(k)]);
        s.points = std::stoi(f[8]);
        s.sampleRate = std::stod(f[9]);
        s.logScale = f[10] == "1";
        const std::vector<double> mag = DoublesOf(f[11]), db = DoublesOf(f[12]),
                                  phase = DoublesOf(f[13]);
        Floats m, d, p;
        arrays::BiquadMagnitude(s, false, m);
        arrays::BiquadMagnitude(s, true, d);
        arrays::BiquadPhase(s, p);
        ASSERT_EQ(m.size(), mag.size());
        ASSERT_EQ(p.size(), phase.size());
        for (size_t i = 0; i < mag.size(); ++i)
        {
            // Absolute below a magnitude of 1 and relative above it: a resonance peak of 50 may
            // differ by 5e-4.
            EXPECT_NEAR(m[i], mag[i], 1e-5 * std::max(1.0, mag[i])) << i;
            EXPECT_NEAR(d[i], db[i], 1e-4) << i;
            // The phase wraps at pi: compare on the circle.
            const double diff = std::remainder(p[i] - phase[i], 2 * M_PI);
            // The remainder takes out whole turns: 3.14159 against -3.14159 differs by 6.28318,
            // which leaves about -5e-6 and passes.
            EXPECT_NEAR(diff, 0.0, 1e-5) << i << " " << p[i] << " " << phase[i];
        }
    }
}

TEST(ArraysOracle, DecibelsMatchFloat32Log10)
{
    ASSERT_EQ(CountOf("db"), 1u);
    const auto& f = Cases().at("db")[0];
    const Floats in = FloatsOfHex(f[0]), ref = FloatsOfHex(f[1]);
    Floats out;
    arrays::Decibels(in, out);
    ASSERT_EQ(out.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i)
    {
        // ln(x) * 20 / ln 10 and 20 * log10(x) round differently: a few units in the last place.
        const float ulp = std::nextafter(std::fabs(ref[i]), INFINITY) - std::fabs(ref[i]);
        // The constant carries the comparison where the reference is 0 dB and its ulp is
        // vanishingly small; at 60 dB four ulps are about 1.5e-5 and dominate.
        EXPECT_NEAR(out[i], ref[i], 4 * ulp + 1e-6) << in[i];
    }
    Floats odd;
    arrays::Decibels(Floats{0.0f, -1.0f}, odd);
    // The ends of the domain are not clamped: zero gives minus infinity and a negative input gives
    // NaN.
    EXPECT_TRUE(std::isinf(odd[0]) && odd[0] < 0);
    EXPECT_TRUE(std::isnan(odd[1]));
}

TEST(ArraysOracle, NormaliseMatchesFloat32BitForBit)
{
    ASSERT_EQ(CountOf("norm"), 3u);
    for (const auto& f : Cases().at("norm"))
    {
        Floats out;
        arrays::Normalise(FloatsOfHex(f[0]), out);
        // SameFloats compares the sizes first, then the elements without a tolerance.
        EXPECT_TRUE(SameFloats(out, FloatsOfHex(f[1])));
    }
}
