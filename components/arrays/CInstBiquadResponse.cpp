// Biquad response arrays (see CInstBiquadResponse.h).
#include "components/arrays/CInstBiquadResponse.h"

#include "components/arrays/ArrayValues.h"
#include "components/values/ComponentTexts.h"
#include "engine/CSynth.h"

#include <cmath>

namespace arrays
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

// The angle of point i: the step divides by N, so the last point lies one step below fmax.
double AngleAt(const BiquadSpec& s, int32_t i)
{
    double f;
    if (s.logScale)
    {
        // Spaces the points evenly in log10, so both limits must be above zero. With fmin 10, fmax
        // 1000 and 4 points the frequencies are 10, 31.6, 100 and 316.
        const double low = std::log10(s.fmin);
        f = std::pow(10.0, low + i * (std::log10(s.fmax) - low) / s.points);
    }
    else
        f = s.fmin + i * (s.fmax - s.fmin) / s.points;
    // From hertz to radians per sample: a quarter of the sample rate gives pi / 2.
    return f * kTwoPi / s.sampleRate;
}

// |A(e^jw)|^2, or the same of the numerator with the b coefficients.
double SquaredMagnitude(double c0, double c1, double c2, double w)
{
    // The square multiplied out, so that no complex arithmetic is needed. Coefficients 1, 1, 0 at
    // w = 0 give 1 + 1 + 2 = 4, which is (1 + 1)^2.
    return c0 * c0 + c1 * c1 + c2 * c2 + 2 * c1 * (c0 + c2) * std::cos(w) +
           2 * c0 * c2 * std::cos(2 * w);
}

bool PointsAllowed(const BiquadSpec& s)
{
    return s.points > 0 && SizeAllowed(s.points);
}
} // namespace

void BiquadMagnitude(const BiquadSpec& s, bool decibels, std::vector<float>& out)
{
    // A refused count leaves out as it was. Both Compute methods clear the response first, so
    // there it ends up empty.
    if (!PointsAllowed(s))
        return;
    out.reserve(static_cast<size_t>(s.points));
    for (int32_t i = 0; i < s.points; ++i)
    {
        const double w = AngleAt(s, i);
        const double d = SquaredMagnitude(s.a0, s.a1, s.a2, w);
        const double p = SquaredMagnitude(s.b0, s.b1, s.b2, w) / d;
        // The factor is 10 and not 20 because p is already a square: p = 0.01 gives -20 dB.
        out.push_back(static_cast<float>(decibels ? 10 * std::log10(p) : p));
    }
}

void BiquadPhase(const BiquadSpec& s, std::vector<float>& out)
{
    if (!PointsAllowed(s))
        return;
    out.reserve(static_cast<size_t>(s.points));
    for (int32_t i = 0; i < s.points; ++i)
    {
        const double w = AngleAt(s, i);
        const double d = SquaredMagnitude(s.a0, s.a1, s.a2, w);
        const double c = std::cos(w);
        // re and im are the parts of H = B * conj(A) / |A|^2, multiplied out by differences of
        // delay. The sin(2w) term of im is written as 2 sin(w) cos(w), which lets sin(w) be
        // factored out.
        const double re = (s.b0 * s.a0 + s.b1 * s.a1 + s.b2 * s.a2 +
                           (s.b1 * (s.a0 + s.a2) + s.a1 * (s.b0 + s.b2)) * c +
                           (s.b0 * s.a2 + s.b2 * s.a0) * std::cos(2 * w)) /
                          d;
        const double im = ((s.b0 * s.a1 - s.b1 * s.a0 + s.b1 * s.a2 - s.b2 * s.a1) +
                           2 * (s.b0 * s.a2 - s.b2 * s.a0) * c) *
                          std::sin(w) / d;
        // The angle of j * H, hence the quarter turn: H = 1 has re = 1 and im = 0 and yields pi /
        // 2.
        out.push_back(static_cast<float>(std::atan2(re, -im)));
    }
}
} // namespace arrays

// Inputs 0 to 9 mean the same for both components. The log switch moves, because input 10 of
// CInstBiquadFreq is the decibel switch, so the caller passes its index.
arrays::BiquadSpec CInstBiquadResponseBase::PullSpec(uint32_t stamp, int logInput)
{
    const auto in = [&](int k) { return static_cast<double>(arrays::InFloat(*this, k, stamp)); };
    arrays::BiquadSpec s{};
    s.b0 = in(0);
    s.b1 = in(1);
    s.b2 = in(2);
    s.a0 = in(3);
    s.a1 = in(4);
    s.a2 = in(5);
    s.fmin = in(6);
    s.fmax = in(7);
    s.points = arrays::InInt(*this, 8, stamp);
    s.sampleRate = in(9);
    s.logScale = arrays::InBool(*this, logInput, stamp);
    return s;
}

void CInstBiquadResponseBase::L2R_TriggerId(uint32_t stamp, int)
{
    // A trigger that arrives again with the same stamp neither computes nor fires. The flag is
    // needed because the stamp field starts at 0, which could pass for a real stamp.
    if (m_computed && stamp == m_computeStamp)
        return;
    m_computed = true;
    m_computeStamp = stamp;
    Compute(stamp);
    arrays::Fire(*this, 0, stamp);
}

std::vector<float>* CInstBiquadResponseBase::R2L_GetFloatArray(uint32_t stamp, int)
{
    // The first pull computes whatever the stamp, since there may be no response yet. Later pulls
    // return the stored one, apart from the multi-link case below.
    if (!m_pulled)
    {
        m_pulled = true;
        m_computed = true;
        m_pullStamp = m_computeStamp = stamp;
        Compute(stamp);
        return &m_response;
    }
    if (stamp == m_pullStamp)
        return &m_response;
    m_pullStamp = stamp;
    if (m_computed && stamp == m_computeStamp)
        return &m_response;
    m_computed = true;
    m_computeStamp = stamp;
    // Another receiver of a trigger sent over several links may pull before the trigger
    // reaches this component along its own link.
    if (IsInMultiLinkSend())
        Compute(stamp);
    return &m_response;
}

KESTRUNE_COMPONENT_TEXTS(CInstBiquadFreq, 20508, 20507)
KESTRUNE_COMPONENT_TEXTS(CInstBiquadPhase, 20510, 20509)

void CInstBiquadFreq::Compute(uint32_t stamp)
{
    const arrays::BiquadSpec spec = PullSpec(stamp, 11);
    const bool decibels = arrays::InBool(*this, 10, stamp);
    // Readers on other threads never see the response half rebuilt.
    const bool locked = GetSynth() != nullptr;
    if (locked)
        LockEngine();
    // Cleared here because BiquadMagnitude appends. The inputs were pulled before the lock was
    // taken, so it covers only the rebuilding.
    m_response.clear();
    arrays::BiquadMagnitude(spec, decibels, m_response);
    if (locked)
        UnlockEngine();
}

void CInstBiquadPhase::Compute(uint32_t stamp)
{
    const arrays::BiquadSpec spec = PullSpec(stamp, 10);
    m_response.clear();
    arrays::BiquadPhase(spec, m_response);
}
