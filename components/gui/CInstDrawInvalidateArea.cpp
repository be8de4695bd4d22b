// The area redraw element (see CInstDrawInvalidateArea.h).
#include "components/gui/CInstDrawInvalidateArea.h"

#include "components/gui/CInstDrawInvalidate.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "engine/ExternalEvent.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <mutex>

CInstDrawInvalidateArea::CInstDrawInvalidateArea(int typeId, CSynth* engine, CInstCustom* parent,
                                                 int x, int y)
    : CInstDrawRedraw(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawInvalidateArea::GetName()
{
    return LoadResourceString(21446);
}
CString CInstDrawInvalidateArea::GetHelp()
{
    return LoadResourceString(21445);
}

void CInstDrawInvalidateArea::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == kImmediate)
        m_immediate = ReadImmediateInput(this, kImmediate, stamp);
    if (inIndex != kTrigger)
        return;
    if (m_immediate)
    {
        DoRedraw();
        return;
    }
    if (IsRedrawPending())
        return;
    if (IsInExternalEvent())
    {
        CInstInput* in = GetInput(kArea);
        if (const AreaValue* area = in ? in->R2L_GetArea(stamp) : nullptr)
        {
            m_keptArea = *area;
            m_areaKept = true;
        }
    }
    RequestRedraw();
}

void CInstDrawInvalidateArea::InputUnlinked(int index)
{
    CInstDrawRedraw::InputUnlinked(index);
    if (index == kImmediate)
        m_immediate = ReadImmediateInput(this, kImmediate, NewStamp());
}

void CInstDrawInvalidateArea::ReLinkStreamInputs()
{
    CInstDrawRedraw::ReLinkStreamInputs();
    m_immediate = ReadImmediateInput(this, kImmediate, NewStamp());
}

void CInstDrawInvalidateArea::DoRedraw()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    std::lock_guard lock(engine->RedrawMutex());
    const uint32_t stamp = NewStamp();
    CInstInput* in = GetInput(kArea);
    if (const AreaValue* area = in ? in->R2L_GetArea(stamp) : nullptr)
    {
        if (m_areaKept)
        {
            const float left = std::min(m_keptArea.x, area->x);
            const float top = std::min(m_keptArea.y, area->y);
            const float right = std::max(m_keptArea.x + m_keptArea.width, area->x + area->width);
            const float bottom = std::max(m_keptArea.y + m_keptArea.height, area->y + area->height);
            m_keptArea = Area{left, top, right - left, bottom - top};
        }
        else
            m_keptArea = *area;
    }
    m_areaKept = false;
    Gdiplus::RectF rect(m_keptArea.x, m_keptArea.y, m_keptArea.width, m_keptArea.height);
    if (CInstInput* view = GetInput(0))
        view->R2L_InvalidateRect(stamp, &rect);
}
