// Resampling and value history (see CInstArrayResample.h).
#include "components/arrays/CInstArrayResample.h"

#include "components/arrays/ArrayValues.h"
#include "components/values/ComponentTexts.h"
#include "platform/mfc/CArchive.h"

#include <algorithm>

namespace arrays
{
namespace
{
// Catmull-Rom between y1 and y2 at f, in single precision.
float Cubic(float y0, float y1, float y2, float y3, float f)
{
    // The coefficients make the curve pass through y1 at f = 0 and y2 at f = 1, with a slope at
    // each end of half the difference between that point's two neighbours.
    const float c3 = 0.5f * (3.0f * (y1 - y2) - y0 + y3);
    const float c2 = 2.0f * y2 + y0 - 0.5f * (5.0f * y1 + y3);
    const float c1 = 0.5f * (y2 - y0);
    return ((c3 * f + c2) * f + c1) * f + y1;
}
} // namespace

void Resample(const std::vector<float>& source, int32_t size, int32_t mode, bool wrap,
              std::vector<float>& out)
{
    // The output is overwritten before the source is read, so the two must be different vectors;
    // Recompute sees to that. An empty source leaves the zeros written here.
    out.assign(static_cast<size_t>(size), 0.0f);
    const int64_t m = static_cast<int64_t>(source.size());
    if (m == 0)
        return;
    out[0] = source[0];
    // Besides being finished, a single element without wrap would make the divisor of step zero.
    if (size == 1)
        return;
    const int64_t w = wrap ? 1 : 0;
    // Without wrap the last output lands on the last source element: 4 elements to 7 gives 3 / 6 =
    // 0.5. With wrap the way back to the first element counts too, 4 / 7, and the last output
    // stops short of repeating it.
    const float step = static_cast<float>(m - 1 + w) / static_cast<float>(size - 1 + w);
    const float* s = source.data();
    float p = 0.0f;
    for (int32_t k = 0; k < size; ++k, p += step)
    {
        const int64_t i = static_cast<int64_t>(p);
        const float f = p - static_cast<float>(i);
        float v;
        // Nearest rounds half up, so position 2.5 takes element 3. The modulo keeps the index
        // inside the source: of 4 elements, position 3.6 rounds to 4 and takes element 0.
        if (mode == 0)
            v = s[static_cast<int64_t>(p + 0.5f) % m];
        else if (mode == 1)
        {
            const float a = s[i % m];
            const float b = s[(i + 1) % m];
            v = a + (b - a) * f;
        }
        else if (wrap)
        {
            // The neighbours go round both ends: of 4 elements, j = 3 uses 2, 3, 0 and 1.
            const int64_t j = i % m;
            v = Cubic(s[j == 0 ? m - 1 : j - 1], s[j], s[(j + 1) % m], s[(j + 2) % m], f);
        }
        else
        {
            // Past either end the end element is repeated: of 4 elements, j = 3 uses 2, 3, 3 and
            // 3. The position is a running sum, so i is limited as well.
            const int64_t j = std::min(i, m - 1);
            v = Cubic(s[std::max<int64_t>(j - 1, 0)], s[j], s[std::min(j + 1, m - 1)],
                      s[std::min(j + 2, m - 1)], f);
        }
        out[static_cast<size_t>(k)] = v;
    }
}
} // namespace arrays

// ---- resample ----

KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayResample, 21808, 21807)

CInstFloatArrayResample::CInstFloatArrayResample(int16_t typeId, CSynth* engine,
                                                 CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    // The class saves no result, so after loading ReLinkStreamInputs has to build it from the
    // inputs.
    QueueForAfterLoad();
}

// Negative sizes, and sizes beyond the cap, count as 0 (an empty result that fires nothing).
int32_t CInstFloatArrayResample::PullSize(uint32_t stamp)
{
    const int32_t size = arrays::InInt(*this, 1, stamp);
    return arrays::SizeAllowed(size) ? size : 0;
}

int32_t CInstFloatArrayResample::PullMode(uint32_t stamp)
{
    // Out of range modes go to the nearest valid one: -1 becomes 0 and 7 becomes 2.
    return std::clamp(arrays::InInt(*this, 2, stamp), 0, 2);
}

void CInstFloatArrayResample::Recompute(uint32_t stamp)
{
    const std::vector<float>* source = arrays::InFloats(*this, 0, stamp);
    // The settings are stored even when no result follows, because L2R_TriggerId compares later
    // pulls with them.
    m_size = PullSize(stamp);
    m_mode = PullMode(stamp);
    m_wrap = arrays::InBool(*this, 3, stamp);
    // The component's own result cannot be its source, since Resample would overwrite it before
    // reading. These cases fire nothing, whereas an empty source gives m_size zeros and does fire.
    if (!source || m_size == 0 || source == &m_result)
    {
        m_result.clear();
        return;
    }
    arrays::Resample(*source, m_size, m_mode, m_wrap, m_result);
    RenewStamp(&stamp);
    arrays::Fire(*this, 0, stamp);
}

void CInstFloatArrayResample::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // A trigger on the array always recomputes. The settings do so only when the value differs
    // after limiting, so a mode of 5 changes nothing while 2 is stored.
    switch (inIndex)
    {
    case 0:
        break;
    case 1:
        if (PullSize(stamp) == m_size)
            return;
        break;
    case 2:
        if (PullMode(stamp) == m_mode)
            return;
        break;
    case 3:
        if (arrays::InBool(*this, 3, stamp) == m_wrap)
            return;
        break;
    default:
        return;
    }
    Recompute(stamp);
}

std::vector<float>* CInstFloatArrayResample::R2L_GetFloatArray(uint32_t, int)
{
    return &m_result;
}

void CInstFloatArrayResample::ReLinkStreamInputs()
{
    Recompute(NewStamp());
}

// ---- history ----

KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayHistory, 21802, 21801)

void CInstFloatArrayHistory::Reverse()
{
    // A full second copy, which every change to m_history must refresh, because a pull hands out
    // either vector without further work.
    m_reversed.assign(m_history.rbegin(), m_history.rend());
}

void CInstFloatArrayHistory::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 0)
    {
        int32_t size = arrays::InInt(*this, 0, stamp);
        if (size < 0)
            size = 0; // never fewer than no elements
        if (!arrays::SizeAllowed(size) || static_cast<size_t>(size) == m_history.size())
            return;
        const bool grew = static_cast<size_t>(size) > m_history.size();
        // Newest is first, so growing adds zeros at the old end and shrinking drops the oldest
        // values.
        m_history.resize(static_cast<size_t>(size), 0.0f);
        Reverse();
        // Growth fires with the incoming stamp; only a shrink takes a new one.
        if (!grew)
            RenewStamp(&stamp);
        arrays::Fire(*this, 0, stamp);
    }
    else if (inIndex == 2)
    {
        const float value = arrays::InFloat(*this, 1, stamp);
        // An empty history has no last element to step back to, so the shift is skipped, though
        // the output still fires.
        if (!m_history.empty())
        {
            // The ranges overlap, so the copy runs from the back; from the front it would spread
            // the first element over the rest. With 5, 4, 3 stored, a new 6 gives 6, 5, 4.
            std::copy_backward(m_history.begin(), m_history.end() - 1, m_history.end());
            m_history[0] = value;
        }
        Reverse();
        RenewStamp(&stamp);
        arrays::Fire(*this, 0, stamp);
    }
}

std::vector<float>* CInstFloatArrayHistory::R2L_GetFloatArray(uint32_t stamp, int)
{
    // The order is asked for on each pull, so switching input 3 takes effect without a trigger.
    return arrays::InBool(*this, 3, stamp) ? &m_reversed : &m_history;
}

void CInstFloatArrayHistory::LoadBinData(CArchive& ar, int16_t)
{
    arrays::ReadRecord(ar, m_history);
    // Only m_history is in the stream, so the reversed copy has to be rebuilt.
    Reverse();
}

void CInstFloatArrayHistory::SaveBinData(CArchive& ar)
{
    arrays::WriteRecord(ar, m_history);
}
