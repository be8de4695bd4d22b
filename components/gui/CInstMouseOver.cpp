// The hover component (see CInstMouseOver.h).
#include "components/gui/CInstMouseOver.h"

#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "gui/GuiValues.h"
#include "resources/StringResources.h"

CInstMouseOver::CInstMouseOver(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(typeId, engine, parent, x, y)
{
}
KESTRUNE_STRING_TEXTS(CInstMouseOver, 23571, 23570)

void CInstMouseOver::L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int)
{
    // Presses, releases and other kinds leave the flag as it is, even if the area has moved since
    // the last move event.
    if (!event || (event->m_kind != kMouseMove && event->m_kind != kMouseCapturedMove))
        return;
    CInstInput* areaIn = GetInput(1);
    const AreaValue* area = areaIn ? areaIn->R2L_GetArea(NewStamp()) : nullptr;
    if (!area)
        return;
    const float x = event->m_x, y = event->m_y;
    // With x = 10 and width 20, 10 is inside and 30 is outside. An area with zero or negative
    // width or height contains no point.
    const bool inside =
        area->x <= x && x < area->x + area->width && area->y <= y && y < area->y + area->height;
    if (inside == m_inside)
        return;
    // The flag is stored before the trigger, so a receiver that pulls output 0 reads the new
    // state.
    m_inside = inside;
    kestrune::TriggerOutput(this, 0, NewStamp());
}

bool CInstMouseOver::R2L_GetBoolean(uint32_t, int)
{
    return m_inside;
}
