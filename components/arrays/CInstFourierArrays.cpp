// Fourier transforms and magnitude/phase conversions of array pairs (see CInstFourierArrays.h).
#include "components/arrays/CInstFourierArrays.h"

#include "code/maths/Fft.h"
#include "components/arrays/ArrayValues.h"
#include "components/values/ComponentTexts.h"
#include "platform/mfc/CArchive.h"

#include <cmath>

namespace
{
// A missing source becomes an empty array, which the padding then turns into zeros.
void CopyOf(const std::vector<float>* source, std::vector<float>& copy)
{
    if (source)
        copy = *source;
    else
        copy.clear();
}
} // namespace

void CInstFourierPairBase::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // New arrays at inputs 0 and 1 have no effect until input 2 is triggered.
    if (inIndex != 2)
        return;
    // Private copies, because Transform may overwrite them or swap them into the results, and an
    // input may even be one of this component's own results.
    std::vector<float> a;
    std::vector<float> b;
    CopyOf(arrays::InFloats(*this, 0, stamp), a);
    CopyOf(arrays::InFloats(*this, 1, stamp), b);
    const size_t n = std::max(a.size(), b.size());
    a.resize(n, 0.0f);
    b.resize(n, 0.0f);
    Transform(stamp, a, b);
}

void CInstFourierPairBase::LoadBinData(CArchive& ar, int16_t)
{
    m_first.clear();
    m_second.clear();
    arrays::ReadRecord(ar, m_first);
    arrays::ReadRecord(ar, m_second);
}

void CInstFourierPairBase::SaveBinData(CArchive& ar)
{
    arrays::WriteRecord(ar, m_first);
    arrays::WriteRecord(ar, m_second);
}

// ---- Fourier transforms ----

KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayFFT, 21866, 21865)
KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayIFFT, 22585, 22586)

std::vector<float>* CInstFloatArrayFftBase::R2L_GetFloatArray(uint32_t, int outIndex)
{
    return outIndex == 1 ? &m_second : &m_first;
}

void CInstFloatArrayFftBase::Transform(uint32_t, std::vector<float>& re, std::vector<float>& im)
{
    // Capped at 2^31 before narrowing, so that a larger size cannot wrap. With 1000 elements d is
    // 512.
    const uint32_t d =
        FloorPowerOfTwo(static_cast<uint32_t>(std::min<size_t>(re.size(), 0x80000000u)));
    if (d == 0)
        return;
    std::vector<double> x(re.begin(), re.begin() + d);
    std::vector<double> y(im.begin(), im.begin() + d);
    ComputeFft(Direction(), static_cast<int32_t>(d), x.data(), y.data());
    for (uint32_t k = 0; k < d; ++k)
    {
        // Only the first d elements are replaced and the length stays: of 6 elements, 4 are
        // transformed and the last 2 keep their input values.
        re[k] = static_cast<float>(x[k]);
        im[k] = static_cast<float>(y[k]);
    }
    // Both results are in place before the first output fires, so a receiver that reads both gets
    // a matching pair.
    m_first.swap(re);
    m_second.swap(im);
    // Each output gets a stamp of its own here, whereas the magnitude and phase conversions fire
    // both outputs under one renewed stamp.
    arrays::Fire(*this, 0, NewStamp());
    arrays::Fire(*this, 1, NewStamp());
}

// ---- magnitude and phase ----

KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayToMagPhase, 22994, 22995)
KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayFromMagPhase, 24974, 24975)

std::vector<float>* CInstMagPhaseBase::R2L_GetFloatArray(uint32_t, int outIndex)
{
    return outIndex == 0 ? &m_first : &m_second;
}

void CInstFloatArrayToMagPhase::Transform(uint32_t stamp, std::vector<float>& re,
                                          std::vector<float>& im)
{
    const size_t n = re.size();
    m_first.resize(n);
    m_second.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        // Real 3 and imaginary 4 give magnitude 5 and phase 0.927. Phases are in radians from -pi
        // to pi.
        m_first[i] = std::hypot(re[i], im[i]);
        m_second[i] = std::atan2(im[i], re[i]);
    }
    RenewStamp(&stamp);
    arrays::Fire(*this, 0, stamp);
    arrays::Fire(*this, 1, stamp);
}

void CInstFloatArrayFromMagPhase::Transform(uint32_t stamp, std::vector<float>& magnitude,
                                            std::vector<float>& phase)
{
    const size_t n = magnitude.size();
    m_first.resize(n);
    m_second.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        // The inverse of the conversion above: magnitude 5 and phase 0.927 give back about 3 and
        // 4.
        m_first[i] = magnitude[i] * std::cos(phase[i]);
        m_second[i] = magnitude[i] * std::sin(phase[i]);
    }
    RenewStamp(&stamp);
    arrays::Fire(*this, 0, stamp);
    arrays::Fire(*this, 1, stamp);
}
