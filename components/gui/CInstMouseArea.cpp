// The mouse area (see CInstMouseArea.h).
#include "components/gui/CInstMouseArea.h"

#include "components/gui/ViewDrawing.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "resources/StringResources.h"

CInstMouseArea::CInstMouseArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstMouseArea::GetName()
{
    return LoadResourceString(21431);
}
CString CInstMouseArea::GetHelp()
{
    return LoadResourceString(21432);
}

MousePositionInfo* CInstMouseArea::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point,
                                                            int inIndex)
{
    // What lies on the Mouse output (painted above the area) answers first.
    if (MousePositionInfo* below = CInstViewBase::L2R_GetMousePositionInfo(stamp, point, inIndex))
        return below;
    const std::optional<Area> a = viewdraw::PullArea(this, 1, stamp);
    if (!a || !point)
        return nullptr;
    // The tip shows on every edge of the area, the right and bottom ones included.
    if (point->X < a->x || point->X > a->x + a->width || point->Y < a->y ||
        point->Y > a->y + a->height)
        return nullptr;
    CString text = kestrune::PullString(this, 2, stamp);
    // Typed as backslash and n, a line break in the tip.
    text.Replace("\\n", "\n");
    m_info.cursor = 0;
    m_info.text = text;
    return &m_info;
}

void CInstMouseArea::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex)
{
    if (!event)
        return;
    switch (event->m_kind)
    {
    case kMouseCaptureRelease: // kind 2
    case kMouseMove:           // kind 3, the plain move
    case kMouseCapturedMove:   // kind 4, the captured move
    {
        // Releases and moves reach the mouse components wherever the pointer is. An event that
        // a component above has already taken goes no further than the last link here.
        const bool captured = event->m_kind == kMouseCapturedMove;
        if (event->m_result)
            event->m_stop = 1;
        CInstViewBase::L2R_MouseEvent(stamp, event, inIndex);
        // A receiver may have changed the kind in place (a capture component turns captured
        // moves into plain ones): the kind on arrival decides.
        if (captured)
        {
            // The components that follow only plain moves see a captured one as well, as the
            // first pass left it; what they do to it stays in the copy.
            CMouseEventInfo plain = *event;
            plain.m_kind = kMouseMove;
            CInstViewBase::L2R_MouseEvent(stamp, &plain, inIndex);
        }
        return;
    }
    default:
        break;
    }
    const std::optional<Area> a = viewdraw::PullArea(this, 1, stamp);
    // Presses, clicks and the wheel count inside the area only: the left and top edges belong
    // to it, the right and bottom edges to whatever lies beyond.
    if (!a || event->m_x < a->x || event->m_x >= a->x + a->width || event->m_y < a->y ||
        event->m_y >= a->y + a->height)
        return;
    CInstViewBase::L2R_MouseEvent(stamp, event, inIndex);
    // Taken here: mouse areas linked earlier, painted below this one, do not see it.
    if (event->m_result)
        event->m_stop = 1;
}
