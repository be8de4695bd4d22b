// The area value components (see CInstAreaValues.h).
#include "components/gui/CInstAreaValues.h"

#include "components/gui/ViewDrawing.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <optional>

// ---- float to area ----

CInstFloatToArea::CInstFloatToArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

KESTRUNE_STRING_TEXTS(CInstFloatToArea, 21880, 21879)

AreaValue* CInstFloatToArea::R2L_GetArea(uint32_t stamp, int)
{
    // The braces fix the order of the pulls: x, y, width, height. The result is a member, so the
    // pointer returned stays with this component and the next pull overwrites what it points to.
    m_area = Area{kestrune::PullFloat(this, 0, stamp), kestrune::PullFloat(this, 1, stamp),
                  kestrune::PullFloat(this, 2, stamp), kestrune::PullFloat(this, 3, stamp)};
    return &m_area;
}

void CInstFloatToArea::L2R_TriggerId(uint32_t stamp, int)
{
    kestrune::TriggerOutput(this, 0, stamp);
}

// ---- area to float ----

CInstAreaToFloat::CInstAreaToFloat(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

KESTRUNE_STRING_TEXTS(CInstAreaToFloat, 20204, 20203)

void CInstAreaToFloat::Refresh(uint32_t stamp)
{
    // An empty result leaves m_last alone, which is how the last area seen goes on answering.
    if (const std::optional<Area> a = viewdraw::PullArea(this, 0, stamp))
        m_last = *a;
}

float CInstAreaToFloat::R2L_GetFloat(uint32_t stamp, int outIndex)
{
    // Each output pulls the input anew, so reading all four outputs makes four pulls.
    Refresh(stamp);
    switch (outIndex)
    {
    case 0:
        return m_last.x;
    case 1:
        return m_last.y;
    case 2:
        return m_last.width;
    case 3:
        return m_last.height;
    default:
        return 0.0f;
    }
}

void CInstAreaToFloat::L2R_TriggerId(uint32_t stamp, int)
{
    // The area is fetched before the outputs fire, so m_last is up to date even if nobody pulls
    // during the trigger.
    Refresh(stamp);
    kestrune::TriggerOutputs(this, stamp);
}

// ---- union ----

CInstAreaUnion::CInstAreaUnion(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

KESTRUNE_STRING_TEXTS(CInstAreaUnion, 20202, 20201)

AreaValue* CInstAreaUnion::R2L_GetArea(uint32_t stamp, int)
{
    CInstInput* first = GetInput(0);
    CInstInput* second = GetInput(1);
    AreaValue* a = first ? first->R2L_GetArea(stamp) : nullptr;
    // Both inputs may be linked to one producer, whose record the second pull overwrites.
    const std::optional<Area> copyOfA = a ? std::optional<Area>(*a) : std::nullopt;
    AreaValue* b = second ? second->R2L_GetArea(stamp) : nullptr;
    // If both are missing this returns null, so unlike CInstFloatToArea the union can answer with
    // no area.
    if (!a)
        return b;
    if (!b)
        return a;
    // Negative sizes are taken as they are: the extent runs from the smaller start to the
    // larger end of the two.
    const Area& A = *copyOfA;
    // For (0, 0, 10, 10) and (5, 5, 20, 10) the start is (0, 0) and the ends are max(10, 25) = 25
    // and max(10, 15) = 15, giving (0, 0, 25, 15).
    const float x = std::min(A.x, b->x);
    const float y = std::min(A.y, b->y);
    m_area = Area{x, y, std::max(A.x + A.width, b->x + b->width) - x,
                  std::max(A.y + A.height, b->y + b->height) - y};
    return &m_area;
}

void CInstAreaUnion::L2R_TriggerId(uint32_t stamp, int)
{
    // The second arrival of a stamp finds it already stored and stops here.
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        kestrune::TriggerOutput(this, 0, stamp);
}
