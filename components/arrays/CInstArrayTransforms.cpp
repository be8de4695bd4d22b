// Float array transforms (see CInstArrayTransforms.h).
#include "components/arrays/CInstArrayTransforms.h"

#include "components/arrays/ArrayValues.h"
#include "components/values/ComponentTexts.h"
#include "platform/mfc/CArchive.h"

#include <algorithm>
#include <cmath>

namespace
{
// CInstFloatArrayNorm reads its saved result from this stream version on; for older ones it
// recomputes after loading.
constexpr int16_t kNormPayloadVersion = 102;
} // namespace

namespace arrays
{
// Scales by the largest magnitude, so signs stay and the result lies within -1 to 1: -4 and 2 have
// the peak 4 and become -1 and 0.5.
void Normalise(const std::vector<float>& in, std::vector<float>& out)
{
    const size_t n = in.size();
    if (n == 0)
    {
        out.clear();
        return;
    }
    float largest = in[0];
    float smallest = in[0];
    for (size_t i = 1; i < n; ++i)
    {
        if (in[i] > largest)
            largest = in[i];
        if (in[i] < smallest)
            smallest = in[i];
    }
    // The largest magnitude must belong to one of the two extremes, so only these need their sign
    // removed.
    const float a = std::fabs(largest);
    const float b = std::fabs(smallest);
    const float peak = a > b ? a : b;
    // With nothing but zeros there is no peak to divide by; the result keeps the input's length.
    if (peak == 0.0f)
    {
        out.assign(n, 0.0f);
        return;
    }
    const float r = 1.0f / peak;
    out.resize(n); // every element is written below: no zero fill when the size stays
    for (size_t i = 0; i < n; ++i)
        out[i] = r * in[i];
}

void Decibels(const std::vector<float>& in, std::vector<float>& out)
{
    // Turns the natural logarithm into base 10, so the result is 20 * log10(x): 10 gives 20 and
    // 0.1 gives -20. An input of 0 gives minus infinity.
    const float scale = 1.0f / std::log(10.0f);
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = std::log(in[i]) * 20.0f * scale;
}

// Positive shifts move elements towards the end: 1, 2, 3, 4 shifted by 1 gives 4, 1, 2, 3, and by
// -1 gives 2, 3, 4, 1. The two vectors must be different, as the copies would overwrite elements
// not yet read.
void Rotate(const std::vector<float>& in, int32_t shift, std::vector<float>& out)
{
    const int64_t n = static_cast<int64_t>(in.size());
    out.resize(in.size());
    // Returns before the modulo below, which would divide by zero.
    if (n == 0)
        return;
    // A modulo in 64 bits: adding n until non-negative would take about 2^31 / n rounds for
    // the most negative shift.
    const int64_t e = ((static_cast<int64_t>(shift) % n) + n) % n;
    // The last e elements go to the front and the rest follow them. With e = 0 the first copy is
    // empty and the second takes everything.
    const auto split = in.end() - e;
    std::copy(split, in.end(), out.begin());
    std::copy(in.begin(), split, out.begin() + e);
}
} // namespace arrays

std::vector<float>* CInstFloatArrayResult::R2L_GetFloatArray(uint32_t, int)
{
    return &m_result;
}

// ---- normalise ----

KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayNorm, 22361, 22360)

CInstFloatArrayNorm::CInstFloatArrayNorm(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y)
    : CInstFloatArrayResult(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

// The result is emptied before the input is read: fed back its own output, the component
// reads an empty array. The other results are written over the old storage.
void CInstFloatArrayNorm::Compute(uint32_t stamp)
{
    const std::vector<float>* in = arrays::InFloats(*this, 0, stamp);
    if (!in || in == &m_result)
        m_result.clear();
    else
        arrays::Normalise(*in, m_result);
}

void CInstFloatArrayNorm::L2R_TriggerId(uint32_t stamp, int)
{
    // A stamp that was already handled is dropped, so one trigger arriving by several links
    // computes once.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    Compute(stamp);
    RenewStamp(&stamp);
    // Stored before firing, so a trigger that comes back round a loop with the stamp just sent is
    // dropped too.
    m_lastStamp = static_cast<int32_t>(stamp);
    arrays::Fire(*this, 0, stamp);
}

void CInstFloatArrayNorm::LoadBinData(CArchive& ar, int16_t version)
{
    if (version >= kNormPayloadVersion)
        arrays::ReadRecord(ar, m_result);
    else
        m_recompute = true;
}

void CInstFloatArrayNorm::SaveBinData(CArchive& ar)
{
    arrays::WriteRecord(ar, m_result);
}

void CInstFloatArrayNorm::ReLinkStreamInputs()
{
    if (!m_recompute)
        return;
    // Set only by loading a stream without a saved result. The result is computed once and nothing
    // fires.
    m_recompute = false;
    Compute(NewStamp());
}

// ---- decibels ----

KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayDecibel, 22356, 22357)

void CInstFloatArrayDecibel::L2R_TriggerId(uint32_t, int)
{
    // The incoming stamp and index are ignored, so each trigger recomputes. A missing input
    // empties the result and still fires.
    if (const std::vector<float>* in = arrays::InFloats(*this, 0, NewStamp()))
        arrays::Decibels(*in, m_result);
    else
        m_result.clear();
    arrays::Fire(*this, 0, NewStamp());
}

// ---- section ----

KESTRUNE_COMPONENT_TEXTS(CInstFloatArraySection, 21810, 21809)

CInstFloatArraySection::CInstFloatArraySection(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                               int x, int y)
    : CInstFloatArrayResult(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

void CInstFloatArraySection::Recompute(uint32_t stamp)
{
    // Cleared first, so each early return below leaves an empty result and fires nothing.
    m_result.clear();
    const std::vector<float>* in = arrays::InFloats(*this, 0, stamp);
    if (!in || in == &m_result || static_cast<size_t>(m_start) >= in->size())
        return;
    // The sum is taken in 64 bits, where a large start plus a large length cannot overflow. The
    // section is cut at the end of the input: of 10 elements, start 8 and length 5 give elements 8
    // and 9.
    const size_t end = static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(m_start) + m_length, static_cast<int64_t>(in->size())));
    m_result.assign(in->begin() + m_start, in->begin() + static_cast<ptrdiff_t>(end));
    RenewStamp(&stamp);
    arrays::Fire(*this, 0, stamp);
}

void CInstFloatArraySection::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    switch (inIndex)
    {
    case 0:
        Recompute(stamp);
        break;
    case 1:
    {
        const int32_t length = arrays::InInt(*this, 1, stamp);
        if (length == m_length)
            return;
        // Kept at 1 or more, so the end in Recompute lies past the start.
        m_length = length <= 0 ? 1 : length;
        Recompute(stamp);
        break;
    }
    case 2:
    {
        const int32_t start = arrays::InInt(*this, 2, stamp);
        // A negative start is refused and the old one stays in use, since Recompute casts m_start
        // to an unsigned type and adds it to an iterator.
        if (start == m_start || start < 0)
            return;
        m_start = start;
        Recompute(stamp);
        break;
    }
    default:
        break;
    }
}

void CInstFloatArraySection::ReLinkStreamInputs()
{
    const uint32_t stamp = NewStamp();
    const int32_t length = arrays::InInt(*this, 1, stamp);
    const int32_t start = arrays::InInt(*this, 2, stamp);
    // The length is taken over even if the start is then refused, in which case nothing is
    // recomputed here.
    m_length = length < 1 ? 1 : length;
    if (start < 0)
        return;
    m_start = start;
    Recompute(stamp);
}

// ---- shift ----

KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayShift, 21812, 21811)

void CInstFloatArrayShift::Compute(uint32_t stamp)
{
    const std::vector<float>* in = arrays::InFloats(*this, 0, stamp);
    const int32_t shift = arrays::InInt(*this, 1, stamp);
    // Rotate needs separate vectors, so the component's own result linked back counts as no input.
    if (!in || in == &m_result)
        m_result.clear();
    else
        arrays::Rotate(*in, shift, m_result);
}

void CInstFloatArrayShift::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // New array or shift values wait for a trigger on input 2; they do not recompute by
    // themselves.
    if (inIndex != 2)
        return;
    Compute(stamp);
    RenewStamp(&stamp);
    m_lastStamp = static_cast<int32_t>(stamp);
    arrays::Fire(*this, 0, stamp);
}

std::vector<float>* CInstFloatArrayShift::R2L_GetFloatArray(uint32_t stamp, int)
{
    // While m_lastStamp holds -2, a pull computes the result without firing. Later pulls return
    // the stored one until input 2 triggers.
    if (m_lastStamp == -2)
    {
        // Replaced before Compute, so a pull that comes back here while the inputs are read does
        // not compute again.
        m_lastStamp = static_cast<int32_t>(stamp);
        Compute(stamp);
    }
    return &m_result;
}
