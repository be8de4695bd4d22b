// Drawing into a float array (see CInstFloatArrayDraw.h).
#include "components/arrays/CInstFloatArrayDraw.h"

#include "components/arrays/ArrayValues.h"
#include "components/values/ComponentTexts.h"
#include "platform/mfc/CArchive.h"

#include <algorithm>

namespace
{
// Positions of the inputs. Only length, step and load act when triggered; the three pen inputs are
// read when a step runs.
enum : int
{
    kInLength = 0,
    kInPenIndex = 1,
    kInPenValue = 2,
    kInPenDown = 3,
    kInStep = 4,
    kInLoad = 5,
};
} // namespace

KESTRUNE_COMPONENT_TEXTS(CInstFloatArrayDraw, 21800, 21799)

// Raised to 0, then lowered to the last element (-1 for an empty drawing).
int32_t CInstFloatArrayDraw::PenIndex(uint32_t stamp)
{
    int32_t index = arrays::InInt(*this, kInPenIndex, stamp);
    index = std::max(index, 0);
    // Subtracted as a signed 64-bit number so that an empty drawing gives -1 instead of wrapping;
    // put() then refuses that index.
    return std::min<int64_t>(index, static_cast<int64_t>(m_drawing.size()) - 1);
}

void CInstFloatArrayDraw::Step(uint32_t stamp)
{
    const bool down = arrays::InBool(*this, kInPenDown, stamp);
    // The stroke starts at the pen's present position, so its first step sets a single element and
    // draws no line from the end of the stroke before.
    if (!m_penWasDown && down)
    {
        m_lastIndex = PenIndex(stamp);
        m_lastValue = arrays::InFloat(*this, kInPenValue, stamp);
        m_stroke = true;
        m_penWasDown = true;
    }
    else if (m_penWasDown && !down)
    {
        m_stroke = false;
        m_penWasDown = false;
    }
    if (!m_stroke)
        return;
    const float v = arrays::InFloat(*this, kInPenValue, stamp);
    const int32_t e = PenIndex(stamp);
    const int32_t h = m_lastIndex;
    const float last = m_lastValue;
    const int64_t length = static_cast<int64_t>(m_drawing.size());
    // Needed because a length change during a stroke can leave m_lastIndex beyond the end, and an
    // empty drawing gives index -1.
    const auto inside = [length](int64_t j) { return j >= 0 && j < length; };
    bool changed = false;
    const auto put = [&](int64_t j, float value)
    {
        if (!inside(j))
            return;
        float& slot = m_drawing[static_cast<size_t>(j)];
        if (!(slot == value)) // a NaN is never equal
        {
            slot = value;
            changed = true;
        }
    };
    // Written in place: an element is replaced only when it differs from the new value, so
    // the drawing changes (and fires) exactly when a changed copy would differ from it.
    if (h != e)
    {
        // The slope per element. From value 0 at index 2 to value 1 at index 6 it is 0.25, and
        // elements 2 to 5 become 0, 0.25, 0.5 and 0.75. Element 6 is left to the next step, which
        // starts there; the backward loop likewise leaves out its end.
        const float s = (v - last) / static_cast<float>(static_cast<int64_t>(e) - h);
        if (h < e)
            for (int64_t j = h; j < e; ++j)
                put(j, static_cast<float>(j - h) * s + last);
        else
            for (int64_t j = h; j > e; --j)
                put(j, last - static_cast<float>(h - j) * s);
    }
    else
        put(e, v);
    // Stored before firing, so a step set off by the receivers continues from the new position.
    m_lastIndex = e;
    m_lastValue = v;
    if (changed)
        arrays::Fire(*this, 0, stamp);
}

void CInstFloatArrayDraw::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    switch (inIndex)
    {
    case kInLength:
    {
        int32_t length = arrays::InInt(*this, kInLength, stamp);
        if (length < 0)
            length = 0; // never fewer than no elements
        // A refused or unchanged length keeps the drawing and fires nothing.
        if (!arrays::SizeAllowed(length) || static_cast<size_t>(length) == m_drawing.size())
            return;
        m_drawing.resize(static_cast<size_t>(length), 0.0f);
        arrays::Fire(*this, 0, stamp);
        break;
    }
    case kInStep:
        Step(stamp);
        break;
    case kInLoad:
    {
        const std::vector<float>* source = arrays::InFloats(*this, kInLoad, stamp);
        // An empty source leaves the drawing alone, and so does the drawing itself when the output
        // is wired back to this input.
        if (!source || source->empty() || source == &m_drawing)
            return;
        const size_t length = m_drawing.size();
        const size_t kept = std::min(length, source->size());
        // The drawing keeps its own length: two source elements loaded into a drawing of four fill
        // the first two and zero the others.
        std::copy(source->begin(), source->begin() + static_cast<ptrdiff_t>(kept),
                  m_drawing.begin());
        std::fill(m_drawing.begin() + static_cast<ptrdiff_t>(kept), m_drawing.end(), 0.0f);
        break;
    }
    default:
        break;
    }
}

std::vector<float>* CInstFloatArrayDraw::R2L_GetFloatArray(uint32_t, int)
{
    return &m_drawing;
}

void CInstFloatArrayDraw::LoadBinData(CArchive& ar, int16_t)
{
    arrays::ReadRecord(ar, m_drawing);
    // The pen state is not saved, so a loaded drawing starts with the pen up and no line can run
    // from a position held before loading.
    m_penWasDown = false;
    m_stroke = false;
}

void CInstFloatArrayDraw::SaveBinData(CArchive& ar)
{
    arrays::WriteRecord(ar, m_drawing);
}
