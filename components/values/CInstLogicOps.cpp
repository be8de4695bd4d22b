// Boolean and integer operators (see CInstLogicOps.h).
#include "components/values/CInstLogicOps.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/maths/Int32Math.h"
#include "platform/mfc/CArchive.h"

namespace
{
// Combines boolean and integer inputs, detects changes of value and runs a counted loop. The pure
// operators hold no result: a trigger passes through once per stamp, and the receiver's pull then
// computes from the inputs. The edge and transition detectors work at the trigger instead,
// comparing the pulled value with the one they remember. The loop sends its own triggers from
// inside the trigger that started it, and receivers pull the index while it runs.
void TriggerOutput(CInst& c, int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = c.GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

bool PullBoolean(CInst& c, int inIndex, uint32_t stamp)
{
    // A missing input counts as false and is not pulled.
    return inIndex < c.GetInputCount() &&
           c.m_inputs[static_cast<size_t>(inIndex)]->R2L_GetBoolean(stamp);
}

int32_t PullInt(CInst& c, int inIndex, uint32_t stamp)
{
    return inIndex < c.GetInputCount() ? c.m_inputs[static_cast<size_t>(inIndex)]->R2L_GetInt(stamp)
                                       : 0;
}
} // namespace

void CInstPureOperator::L2R_TriggerId(uint32_t stamp, int)
{
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        TriggerOutput(*this, 0, stamp);
}

KESTRUNE_COMPONENT_TEXTS(CInstBooleanAnd, 20573, 20572)
KESTRUNE_COMPONENT_TEXTS(CInstBooleanOr, 20575, 20574)
KESTRUNE_COMPONENT_TEXTS(CInstBooleanXOr, 20577, 20576)
KESTRUNE_COMPONENT_TEXTS(CInstBoolNot, 20579, 20578)
KESTRUNE_COMPONENT_TEXTS(CInstBoolToFalse, 20581, 20580)
KESTRUNE_COMPONENT_TEXTS(CInstBoolToTrue, 20583, 20582)
KESTRUNE_COMPONENT_TEXTS(CInstIntAnd, 22562, 22561)
KESTRUNE_COMPONENT_TEXTS(CInstIntOr, 22578, 22577)
KESTRUNE_COMPONENT_TEXTS(CInstIntXOr, 22625, 22624)
KESTRUNE_COMPONENT_TEXTS(CInstIntNot, 22576, 22575)
KESTRUNE_COMPONENT_TEXTS(CInstIntInv, 22572, 22571)
KESTRUNE_COMPONENT_TEXTS(CInstIntShiftLeft, 22582, 22581)
KESTRUNE_COMPONENT_TEXTS(CInstIntShiftRight, 22584, 22583)
KESTRUNE_COMPONENT_TEXTS(CInstIntLoop, 22574, 22573)
KESTRUNE_COMPONENT_TEXTS(CInstIntTransition, 22623, 22622)

bool CInstBooleanAnd::R2L_GetBoolean(uint32_t stamp, int)
{
    // When A is false B is not pulled at all, so its sources do no work.
    return PullBoolean(*this, 0, stamp) && PullBoolean(*this, 1, stamp);
}
bool CInstBooleanOr::R2L_GetBoolean(uint32_t stamp, int)
{
    return PullBoolean(*this, 0, stamp) || PullBoolean(*this, 1, stamp);
}
bool CInstBooleanXOr::R2L_GetBoolean(uint32_t stamp, int)
{
    // Both inputs are needed whatever their values; the local fixes the order, B before A.
    const bool b = PullBoolean(*this, 1, stamp);
    return PullBoolean(*this, 0, stamp) != b;
}
bool CInstBoolNot::R2L_GetBoolean(uint32_t stamp, int)
{
    return !PullBoolean(*this, 0, stamp);
}

// The two-operand integer operators pull B, then A.
#define KESTRUNE_INT_OPERATOR(Class, Expression)                                                   \
    int Class::R2L_GetInt(uint32_t stamp, int)                                                     \
    {                                                                                              \
        const int32_t b = PullInt(*this, 1, stamp);                                                \
        const int32_t a = PullInt(*this, 0, stamp);                                                \
        return Expression;                                                                         \
    }
// The two locals in the macro fix the order of the pulls, which would be unspecified if both stood
// in one expression. For example 6 and 3 give 2 here, 7 with Or and 5 with XOr.
KESTRUNE_INT_OPERATOR(CInstIntAnd, a& b)
KESTRUNE_INT_OPERATOR(CInstIntOr, a | b)
KESTRUNE_INT_OPERATOR(CInstIntXOr, a ^ b)
KESTRUNE_INT_OPERATOR(CInstIntShiftLeft, int32math::ShiftLeft(a, b))
KESTRUNE_INT_OPERATOR(CInstIntShiftRight, int32math::ShiftRight(a, b))
#undef KESTRUNE_INT_OPERATOR

int CInstIntNot::R2L_GetInt(uint32_t stamp, int)
{
    // Flips all 32 bits, so 5 answers -6 and 0 answers -1.
    return ~PullInt(*this, 0, stamp);
}
int CInstIntInv::R2L_GetInt(uint32_t stamp, int)
{
    // Goes through int32math because plain negation of INT32_MIN overflows a signed int.
    return int32math::Neg(PullInt(*this, 0, stamp));
}

// ---- edge detectors ----

CInstBoolEdge::CInstBoolEdge(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                             bool from)
    : CInst(typeId, engine, parent, x, y), m_from(from)
{
}

// Every trigger pulls, whatever its stamp or input.
void CInstBoolEdge::L2R_TriggerId(uint32_t stamp, int)
{
    const bool before = m_previous;
    // Stored before the output fires, so a trigger that loops back compares with the new value.
    m_previous = PullBoolean(*this, 0, stamp);
    // Fires on leaving m_from, not on returning to it. With m_from false, the inputs false, true,
    // true, false fire once, at the first true.
    if (before == m_from && m_previous != m_from)
        TriggerOutput(*this, 0, stamp);
}

void CInstBoolEdge::LoadBinData(CArchive& ar, int16_t version)
{
    // Data before version 40 has no such byte; reading one would take it from whatever follows.
    // The previous value then stays as it was.
    if (version >= 40)
        m_previous = ar.ReadValue<uint8_t>() != 0;
}

void CInstBoolEdge::SaveBinData(CArchive& ar)
{
    ar << static_cast<uint8_t>(m_previous ? 1 : 0);
}

// ---- transition detector ----

CInstIntTransition::CInstIntTransition(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInst(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

void CInstIntTransition::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0)
        return;
    // Each pull has a new stamp, so a source that caches by stamp does not take it for a repeat of
    // the trigger's own pass.
    const int32_t from = PullInt(*this, 1, NewStamp());
    const int32_t to = PullInt(*this, 2, NewStamp());
    const int32_t value = PullInt(*this, 0, NewStamp());
    // Only a direct step counts. With from 1 and to 3, the values 1, 3 fire, but 1, 2, 3 do not,
    // as the previous value is then 2. If from and to are equal, two triggers in a row with that
    // value fire.
    const bool fires = m_previous == from && value == to;
    m_previous = value;
    if (fires)
        TriggerOutput(*this, 0, stamp);
}

void CInstIntTransition::ReLinkStreamInputs()
{
    // Takes the loaded input as the previous value, so the first trigger compares with it and not
    // with the initial -1.
    m_previous = PullInt(*this, 0, NewStamp());
}

// ---- counted loop ----

void CInstIntLoop::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // The running flag drops a start that comes back from the loop's own outputs, which would
    // otherwise nest a second loop and overwrite the index.
    if (inIndex != 2 || m_running)
        return;
    m_running = true;
    m_unlimited = PullBoolean(*this, 3, stamp);
    const int32_t count = PullInt(*this, 0, NewStamp());
    const int32_t start = PullInt(*this, 1, NewStamp());
    // The end is exclusive: start 5 and count 3 give 5, 6 and 7. A count of 0 skips the steps, and
    // only output 2 fires.
    const int32_t end = int32math::Add(start, count);
    for (int32_t i = start; i < end; i = int32math::Add(i, 1))
    {
        // Set before the triggers, because receivers pull the index while handling them.
        m_index = i;
        TriggerOutput(*this, 0, NewStamp());
        TriggerOutput(*this, 1, NewStamp());
        // Tested after the step has fired: the difference reaches 999 at the 1000th step, so
        // exactly 1000 steps run.
        if (int32math::Sub(i, start) >= kLimitedSteps - 1 && !m_unlimited)
            break;
        if (i == end - 1)
            break; // the last step: i + 1 would wrap past a bound at INT32_MAX
    }
    // Fires while the flag is still set, so output 2 linked back to input 2 does not restart the
    // loop.
    TriggerOutput(*this, 2, NewStamp());
    m_running = false;
}

int CInstIntLoop::R2L_GetInt(uint32_t, int)
{
    // Answers the last step's index once the loop is over; a loop without steps leaves the earlier
    // one.
    return m_index;
}
