// The counters (see CInstCounter.h).
#include "components/values/CInstCounter.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

#include <algorithm>

CString CInstCounter::GetName()
{
    return LoadResourceString(21134);
}
CString CInstCounter::GetHelp()
{
    return LoadResourceString(21133);
}

void CInstCounter::LoadBinData(CArchive& ar, int16_t version)
{
    // Older data has no count to read, so nothing is taken from the archive and m_count stays as
    // it is.
    if (version >= 75)
        ar >> m_count;
}

void CInstCounter::SaveBinData(CArchive& ar)
{
    ar << m_count;
}

void CInstCounter::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    RenewStamp(&stamp);
    if (inIndex == 0)
    {
        // Past the largest int32 the count starts again at 0.
        m_count = m_count == INT32_MAX ? 0 : m_count + 1;
    }
    else if (inIndex == 1)
        m_count = 0;
    // Sent after the count is updated, so a receiver that reads back gets the new value. A reset
    // is sent too, even when the count was already 0.
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

int CInstCounter::R2L_GetInt(uint32_t, int)
{
    return m_count;
}

CInstCounterUpDown::CInstCounterUpDown(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInst(typeId, engine, parent, x, y)
{
    // Queued before the file version is known; m_pullAfterLoad later decides whether
    // ReLinkStreamInputs has anything to do.
    QueueForAfterLoad();
}

CString CInstCounterUpDown::GetName()
{
    return LoadResourceString(21157);
}
CString CInstCounterUpDown::GetHelp()
{
    return LoadResourceString(21156);
}

void CInstCounterUpDown::LoadBinData(CArchive& ar, int16_t version)
{
    ar >> m_count;
    ar >> m_upwards;
    if (version < 102)
    {
        // The remaining four fields are not in such data, so the method must return before reading
        // them.
        m_pullAfterLoad = true;
        return;
    }
    ar >> m_maximum >> m_minimum >> m_mode >> m_resetValue;
}

// The order must match LoadBinData, with count and direction first because older versions hold
// just those two.
void CInstCounterUpDown::SaveBinData(CArchive& ar)
{
    ar << m_count << m_upwards << m_maximum << m_minimum << m_mode << m_resetValue;
}

bool CInstCounterUpDown::IsLinked(int index) const
{
    return index < GetInputCount() && m_inputs[static_cast<size_t>(index)]->GetLinkCount() > 0;
}

// Reads under a new stamp of its own, not under that of the trigger being handled.
int32_t CInstCounterUpDown::PullInput(int index, int32_t unlinked)
{
    if (!IsLinked(index))
        return unlinked;
    return m_inputs[static_cast<size_t>(index)]->R2L_GetInt(NewStamp());
}

// The maximum is applied last and wins if the bounds cross: with minimum 10 and maximum 5 the
// result is 5.
int32_t CInstCounterUpDown::ClampToBounds(int32_t v) const
{
    return std::min(std::max(v, m_minimum), m_maximum);
}

// Falls back to m_minimum, so a new minimum must be stored before this call. The result is not
// clamped here; the callers do that.
void CInstCounterUpDown::ReadResetValue()
{
    m_resetValue = PullInput(5, m_minimum);
}

void CInstCounterUpDown::Fire(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

void CInstCounterUpDown::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    RenewStamp(&stamp);
    // The old count decides at the end whether output 0 fires, and within a step or reset whether
    // a bound was newly reached.
    const int32_t c = m_count;
    switch (inIndex)
    {
    case 0:
    {
        // A mode other than 0, 1 or 2 sets neither flag, so the trigger moves nothing and only the
        // bounds below apply.
        const bool up = m_mode == 0 || (m_mode == 2 && m_upwards);
        const bool down = m_mode == 1 || (m_mode == 2 && !m_upwards);
        if (up)
        {
            // The test for INT32_MAX keeps c + 1 from overflowing. In mode 2 with maximum 3, a
            // count of 2 becomes 3, the direction turns down, and output 1 fires before output 0;
            // the next trigger gives 2.
            m_count = c == INT32_MAX ? m_maximum : std::min(c + 1, m_maximum);
            if (m_mode == 2 && m_count == m_maximum)
                m_upwards = false;
            if (m_count == m_maximum && c != m_maximum)
                Fire(1, NewStamp());
        }
        else if (down)
        {
            m_count = c == INT32_MIN ? m_minimum : std::max(c - 1, m_minimum);
            if (m_mode == 2 && m_count == m_minimum)
                m_upwards = true;
            if (m_count == m_minimum && c != m_minimum)
                Fire(2, NewStamp());
        }
        // A step checks only the bound it moves towards. Stepping down from 10 with maximum 5
        // gives 9, which is cut to 5 here.
        if (m_count > m_maximum)
            m_count = m_maximum;
        if (m_count < m_minimum)
            m_count = m_minimum;
        break;
    }
    case 1:
        m_count = m_resetValue;
        if (m_count != c)
        {
            // The minimum is tested first, so if both bounds are equal a reset fires output 2 and
            // not output 1.
            if (m_resetValue == m_minimum)
                Fire(2, NewStamp());
            else if (m_resetValue == m_maximum)
                Fire(1, NewStamp());
        }
        if (m_mode == 2)
            m_upwards = true;
        break;
    case 2:
        // The new bound is stored first, then count and reset value are fitted to it. If the
        // maximum drops to 5 while the count is 8, the count becomes 5 and output 0 fires, but
        // output 1 does not.
        m_maximum = PullInput(2, kUnlinkedMaximum);
        ReadResetValue();
        m_count = ClampToBounds(m_count);
        m_resetValue = ClampToBounds(m_resetValue);
        break;
    case 3:
        m_minimum = PullInput(3, 0);
        ReadResetValue();
        m_count = ClampToBounds(m_count);
        m_resetValue = ClampToBounds(m_resetValue);
        break;
    case 4:
        // Returns without firing, as the count is untouched; the current direction is kept as
        // well.
        m_mode = PullInput(4, 0);
        return;
    case 5:
        ReadResetValue();
        m_resetValue = ClampToBounds(m_resetValue);
        return;
    default:
        return;
    }
    if (m_count != c)
        Fire(0, stamp);
}

// Handles a lost link like a trigger at that input, which re-reads it. Inputs 0 and 1 are left out
// because there a trigger would step or reset the count.
void CInstCounterUpDown::InputUnlinked(int inIndex)
{
    if (inIndex >= 2 && inIndex <= 5)
        L2R_TriggerId(NewStamp(), inIndex);
}

void CInstCounterUpDown::ReLinkStreamInputs()
{
    if (!m_pullAfterLoad)
        return;
    m_maximum = PullInput(2, 0);
    m_minimum = PullInput(3, 0);
    m_mode = PullInput(4, 0);
    // Both bounds must be read before this line, since the clamp uses them. The loaded count is
    // not clamped here.
    m_resetValue = ClampToBounds(PullInput(5, 0));
}

int CInstCounterUpDown::R2L_GetInt(uint32_t, int)
{
    return m_count;
}
