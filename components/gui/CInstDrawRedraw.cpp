// The redraw-requesting base of the drawing components (see CInstDrawRedraw.h).
#include "components/gui/CInstDrawRedraw.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/MidiDeviceTables.h"
#include "platform/app/RunMode.h"

void CInstDrawRedraw::RequestRedraw()
{
    CSynth* engine = GetSynth();
    if (!engine || engine->GetHoldRedrawCount() > 0)
        m_redrawPending = false;
    else if (IsInMidiDelivery())
        m_redrawPending = true;
    else
    {
        m_redrawPending = false;
        Redraw();
    }
}

void CInstDrawRedraw::OnTick()
{
    if (!m_redrawPending)
        return;
    CSynth* engine = GetSynth();
    const int mode = GetRunMode();
    if (engine && engine->GetHoldRedrawCount() == 0 &&
        (mode == 0 || mode == 1 || engine->IsEditorOpen()))
        Redraw();
    m_redrawPending = false;
}

MousePositionInfo* CInstDrawRedraw::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                             int)
{
    CInstOutput* out = GetOutput(0);
    return out ? out->L2R_GetMousePositionInfo(stamp, point) : nullptr;
}

void CInstDrawRedraw::L2R_ViewAreaChanged(uint32_t stamp, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_ViewAreaChanged(stamp);
}

CInstModuleGui* CInstDrawRedraw::R2L_GetModuleGui(uint32_t stamp, int)
{
    CInstInput* in = GetInput(0);
    return in ? in->R2L_GetModuleGui(stamp) : nullptr;
}

ViewArea* CInstDrawRedraw::R2L_GetViewArea(uint32_t stamp, int)
{
    CInstInput* in = GetInput(0);
    return in ? in->R2L_GetViewArea(stamp) : nullptr;
}

void CInstDrawRedraw::R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect, int)
{
    if (CInstInput* in = GetInput(0))
        in->R2L_InvalidateRect(stamp, rect);
}

void CInstDrawRedraw::R2L_SetMouseCapture(uint32_t stamp, CLink* link, int)
{
    if (CInstInput* in = GetInput(0))
        in->R2L_SetMouseCapture(stamp, link);
}
