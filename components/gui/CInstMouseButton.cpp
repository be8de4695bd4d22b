// The mouse button, move and wheel components (see CInstMouseButton.h).
#include "components/gui/CInstMouseButton.h"

#include "components/strings/StringComponent.h"
#include "engine/CMouseEventInfo.h"
#include "platform/text/IntegerConversion.h"
#include "resources/StringResources.h"

// The kind is fixed here by each derived class and is the only thing in which their event handling
// differs.
CInstMouseButton::CInstMouseButton(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y, int kind)
    : CInst(typeId, engine, parent, x, y), m_kind(kind)
{
}

void CInstMouseButton::L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int)
{
    if (!event || event->m_kind != m_kind)
        return;
    // The point has to be stored before the triggers, since a receiver may pull X or Y while it is
    // being triggered.
    m_pointX = event->m_x;
    m_pointY = event->m_y;
    for (int out = 0; out < 3; ++out)
        kestrune::TriggerOutput(this, out, NewStamp());
    // CInstMouseArea reads this mark when the event comes back and then sets m_stop.
    event->m_result = 1;
}

float CInstMouseButton::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_pointX : outIndex == 1 ? m_pointY : 0.0f;
}

KESTRUNE_STRING_TEXTS(CInstMouseLDown, 23563, 23562)
KESTRUNE_STRING_TEXTS(CInstMouseLUp, 23565, 23564)
KESTRUNE_STRING_TEXTS(CInstMouseRDown, 23577, 23576)
KESTRUNE_STRING_TEXTS(CInstMouseRUp, 23579, 23578)
KESTRUNE_STRING_TEXTS(CInstMouseLDoubleClick, 23561, 23560)
KESTRUNE_STRING_TEXTS(CInstMouseRDoubleClick, 23575, 23574)

CInstMouseMove::CInstMouseMove(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}
KESTRUNE_STRING_TEXTS(CInstMouseMove, 23567, 23566)

void CInstMouseMove::L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int)
{
    // Both move kinds count, so the position keeps updating during a drag. As m_result is left
    // alone, this component never causes a mouse area to stop the move.
    if (!event || (event->m_kind != kMouseMove && event->m_kind != kMouseCapturedMove))
        return;
    m_pointX = event->m_x;
    m_pointY = event->m_y;
    kestrune::TriggerOutput(this, 0, NewStamp());
    kestrune::TriggerOutput(this, 1, NewStamp());
}

float CInstMouseMove::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_pointX : outIndex == 1 ? m_pointY : 0.0f;
}

int CInstMouseMove::R2L_GetInt(uint32_t stamp, int outIndex)
{
    // Goes through the float answer, so both forms share one stored point: 12.9 gives 12 and -0.5
    // gives 0. The index test keeps other outputs at 0.
    return outIndex == 0 || outIndex == 1 ? TruncateToInt32(R2L_GetFloat(stamp, outIndex)) : 0;
}

CInstMouseWheel::CInstMouseWheel(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}
KESTRUNE_STRING_TEXTS(CInstMouseWheel, 23581, 23580)

void CInstMouseWheel::L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int)
{
    if (!event || (event->m_kind != kMouseWheel && event->m_kind != kMouseWheelCaptured))
        return;
    // Stored before the trigger below, so that a pull made in response reads the new turn and not
    // the previous one.
    m_turn = event->m_value;
    event->m_result = 1;
    kestrune::TriggerOutput(this, 0, NewStamp());
}

float CInstMouseWheel::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_turn : 0.0f;
}

int CInstMouseWheel::R2L_GetInt(uint32_t, int outIndex)
{
    // A turn of less than one notch, such as 0.5, reads as 0 here; only the float answer shows it.
    return outIndex == 0 ? TruncateToInt32(m_turn) : 0;
}
