// The mouse drag components (see CInstMouseDrag.h).
#include "components/gui/CInstMouseDrag.h"

#include "components/gui/MouseCapture.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "engine/ISchematicWnd.h"
#include "platform/mfc/CArchive.h"
#include "platform/text/IntegerConversion.h"
#include "resources/StringResources.h"

using kestrune::PullFloat;
using kestrune::PullInt;
using kestrune::TriggerOutput;

// ---- what the capturing drags share ----

void CInstMouseDragBase::BeginCursor(int modeInput)
{
    // The position is kept in every mode, before the mode is known, and m_savedCursorX and
    // m_savedCursorY then stay fixed for the whole drag.
    int x = 0, y = 0;
    if (cursordisplay::GetCursorPos(x, y))
    {
        m_savedCursorX = x;
        m_savedCursorY = y;
    }
    // The mode is read once per press and kept, so a change at the input during a drag has no
    // effect until the next one, and EndCursor undoes exactly what was done here.
    m_cursorMode = PullInt(this, modeInput, NewStamp());
    if (m_cursorMode != 0)
        m_hide.Hide();
}

void CInstMouseDragBase::EndCursor()
{
    // The cursor is moved before it is shown, so it does not appear first at the place where the
    // drag ended.
    if (m_cursorMode == 1)
        cursordisplay::SetCursorPos(m_savedCursorX, m_savedCursorY);
    if (m_cursorMode != 0)
        m_hide.Show();
    // With the mode at 0 a further call neither moves nor shows the cursor. CInstMouseDrag relies
    // on this, because it calls EndCursor on every capture release, even one that ends no drag.
    m_cursorMode = 0;
}

bool CInstMouseDragBase::CursorNearEdge(bool horizontal, bool vertical) const
{
    int x = 0, y = 0;
    // A position that cannot be read counts as away from the edge, so the drag simply goes on
    // without moving the cursor.
    if (!cursordisplay::GetCursorPos(x, y))
        return false;
    const cursordisplay::WorkArea& a = m_workArea;
    // With a work area from 0 to 1920, x = 0 is near the left edge and x = 1 is not, while 1916 is
    // near the right edge and 1915 is not.
    return (horizontal && (x <= a.left || x > a.right - 5)) ||
           (vertical && (y <= a.top || y > a.bottom - 5));
}

void CInstMouseDragBase::ReadWorkArea()
{
    CSynth* engine = GetSynth();
    ISchematicWnd* window = engine ? engine->GetEditorWindow() : nullptr;
    // Without an engine or an editor window the id passed is 0. The accumulating drags call this
    // once per press, so the area stays the same for the whole drag.
    m_workArea = cursordisplay::GetMonitorWorkArea(window ? window->GetSystemWindowId() : 0);
}

// ---- CInstMouseDrag ----

CInstMouseDrag::CInstMouseDrag(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstMouseDragBase(typeId, engine, parent, x, y)
{
}
KESTRUNE_STRING_TEXTS(CInstMouseDrag, 23551, 23550)

void CInstMouseDrag::L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int)
{
    if (!event)
        return;
    switch (event->m_kind)
    {
    case kMouseLeftDown:
        // A second press during a drag is ignored. Otherwise BeginCursor would run twice and
        // overwrite the saved position before EndCursor had used it.
        if (m_dragging)
            return;
        m_pointX = event->m_x;
        m_pointY = event->m_y;
        event->m_result = 1;
        mousecapture::TakeMouseCapture(this);
        // The flag is set before the outputs fire, so a receiver that pulls output 2 on this
        // trigger already reads true.
        m_dragging = true;
        for (int out = 0; out < 4; ++out)
            TriggerOutput(this, out, NewStamp());
        BeginCursor(1);
        break;
    case kMouseCapturedMove:
        // Captured moves count only after a press seen here; any others are left unmarked and
        // change nothing.
        if (!m_dragging)
            return;
        m_pointX = event->m_x;
        m_pointY = event->m_y;
        event->m_result = 1;
        TriggerOutput(this, 0, NewStamp());
        TriggerOutput(this, 1, NewStamp());
        // Output 2 is left out on a move because the dragging flag has not changed.
        TriggerOutput(this, 3, NewStamp());
        break;
    case kMouseCaptureRelease:
        mousecapture::ReleaseMouseCapture(this);
        // The flag is cleared before output 2 fires, so its receivers read false. The point is not
        // updated on the release: outputs 0 and 1 keep the one from the last press or captured
        // move.
        m_dragging = false;
        TriggerOutput(this, 2, NewStamp());
        TriggerOutput(this, 3, NewStamp());
        EndCursor();
        break;
    default:
        break;
    }
}

float CInstMouseDrag::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_pointX : outIndex == 1 ? m_pointY : 0.0f;
}

int CInstMouseDrag::R2L_GetInt(uint32_t stamp, int outIndex)
{
    return outIndex == 0 || outIndex == 1 ? TruncateToInt32(R2L_GetFloat(stamp, outIndex)) : 0;
}

bool CInstMouseDrag::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 2 && m_dragging;
}

// ---- one axis ----

float MouseDragAxis::Clamp(float v, float minimum, float maximum)
{
    // The maximum is applied first so that the minimum has the last word: Clamp(5, 10, 3) goes
    // from 5 to 3 and then to 10. A NaN value fails both comparisons and comes back unchanged, and
    // a NaN limit limits nothing.
    if (v > maximum)
        v = maximum;
    if (minimum > v)
        v = minimum;
    return v;
}

void MouseDragAxis::Follow(float pointer, float newScale, float minimum, float maximum)
{
    if (!(newScale == scale))
    {
        base = value;
        scale = newScale;
    }
    // The value is computed from the start of the drag, not added up move by move, so rounding
    // does not accumulate. With start 100, base 0.25 and scale 0.01, a pointer at 150 gives 50 *
    // 0.01 + 0.25 = 0.75. The base itself is not clamped here.
    value = Clamp((pointer - start) * newScale + base, minimum, maximum);
}

// ---- CInstMouseDragAcuX, CInstMouseDragAcuY ----

CInstMouseDragAcu::CInstMouseDragAcu(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y, bool vertical)
    : CInstMouseDragBase(typeId, engine, parent, x, y), m_vertical(vertical)
{
}
KESTRUNE_STRING_TEXTS(CInstMouseDragAcuX, 23555, 23554)
KESTRUNE_STRING_TEXTS(CInstMouseDragAcuY, 23559, 23558)

void CInstMouseDragAcu::LoadBinData(CArchive& ar, int16_t)
{
    // Only the value is stored; base, start and scale are set again at the next press.
    ar >> m_axis.value;
}

void CInstMouseDragAcu::SaveBinData(CArchive& ar)
{
    ar << m_axis.value;
}

void CInstMouseDragAcu::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int)
{
    if (!event)
        return;
    const float pointer = m_vertical ? event->m_y : event->m_x;
    if (event->m_kind == kMouseLeftDown && !m_dragging)
    {
        ReadWorkArea();
        mousecapture::EnlistMouseCapture(this);
        // Starting from the current value makes the drag relative: pressing somewhere else does
        // not make the value jump to the pointer.
        m_axis.base = m_axis.value;
        // The scale is taken at the press so that the first move's Follow finds it unchanged,
        // unless the input really gives something else by then.
        m_axis.scale = PullFloat(this, 3, NewStamp());
        m_axis.start = pointer;
        event->m_result = 1;
        mousecapture::FlagMouseCapturePath(this);
        // This comes before the trigger below, so a receiver that pulls output 4 reads true.
        m_dragging = true;
        TriggerOutput(this, 4, stamp);
        BeginCursor(5);
    }
    else if (event->m_kind == kMouseCapturedMove && m_dragging)
    {
        // Limits and scale are pulled again on each move, each with a new stamp, so changes at
        // these inputs take effect during the drag.
        const float minimum = PullFloat(this, 1, NewStamp());
        const float maximum = PullFloat(this, 2, NewStamp());
        const float scale = PullFloat(this, 3, NewStamp());
        // The move trigger fires before the value is updated: a receiver that pulls output 0 now
        // still gets the value of the previous move.
        TriggerOutput(this, 1, NewStamp());
        m_axis.Follow(pointer, scale, minimum, maximum);
        // Only the axis being dragged is tested, so an X drag may run along the top or bottom edge
        // without the cursor being put back.
        if (m_cursorMode == 1 && CursorNearEdge(!m_vertical, m_vertical))
        {
            // The cursor returns to where it was at the press, which is where m_axis.start was
            // taken, so the travel restarts near zero. Moving the base to the value reached keeps
            // that travel: with 0.75 reached, start 100 and scale 0.01, the next pointer at 101
            // gives 0.76, not 0.01 above the old base.
            m_axis.base = m_axis.value;
            cursordisplay::SetCursorPos(m_savedCursorX, m_savedCursorY);
        }
        TriggerOutput(this, 0, NewStamp());
        TriggerOutput(this, 2, NewStamp());
        event->m_result = 1;
    }
    else if (event->m_kind == kMouseCaptureRelease && m_dragging)
    {
        mousecapture::ReleaseMouseCapture(this);
        // These four outputs fire while m_dragging is still true; only output 4, fired after the
        // flag is cleared, announces the end. A receiver that pulls output 4 on the release
        // trigger therefore still reads true.
        for (int out : {1, 0, 2, 3})
            TriggerOutput(this, out, NewStamp());
        event->m_result = 1;
        m_dragging = false;
        TriggerOutput(this, 4, stamp);
        EndCursor();
    }
}

void CInstMouseDragAcu::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // The stamp is compared before the input index, so a trigger at another input also counts as
    // seen: the same stamp arriving later at input 4 does nothing.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp) || inIndex != 4)
        return;
    const float minimum = PullFloat(this, 1, NewStamp());
    const float maximum = PullFloat(this, 2, NewStamp());
    // Only the value is written, not the base. If this happens during a drag, the next captured
    // move computes the value again from the pointer's travel and the base.
    m_axis.value = MouseDragAxis::Clamp(PullFloat(this, 4, NewStamp()), minimum, maximum);
    // A set value fires output 0 alone, with the stamp received; the move and value triggers
    // belong to the mouse gesture.
    TriggerOutput(this, 0, stamp);
}

float CInstMouseDragAcu::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_axis.value : 0.0f;
}

int CInstMouseDragAcu::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 0 ? TruncateToInt32(m_axis.value) : 0;
}

bool CInstMouseDragAcu::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 4 && m_dragging;
}

// ---- CInstMouseDragAcuXY ----

CInstMouseDragAcuXY::CInstMouseDragAcuXY(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                         int y)
    : CInstMouseDragBase(typeId, engine, parent, x, y)
{
}
KESTRUNE_STRING_TEXTS(CInstMouseDragAcuXY, 23557, 23556)

void CInstMouseDragAcuXY::LoadBinData(CArchive& ar, int16_t)
{
    // X comes before Y, in the order SaveBinData writes them.
    ar >> m_x.value >> m_y.value;
}

void CInstMouseDragAcuXY::SaveBinData(CArchive& ar)
{
    ar << m_x.value << m_y.value;
}

void CInstMouseDragAcuXY::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int)
{
    if (!event)
        return;
    if (event->m_kind == kMouseLeftDown && !m_dragging)
    {
        ReadWorkArea();
        mousecapture::EnlistMouseCapture(this);
        m_x.base = m_x.value;
        m_y.base = m_y.value;
        m_x.scale = PullFloat(this, 3, NewStamp());
        m_y.scale = PullFloat(this, 7, NewStamp());
        m_x.start = event->m_x;
        m_y.start = event->m_y;
        event->m_result = 1;
        mousecapture::FlagMouseCapturePath(this);
        m_dragging = true;
        TriggerOutput(this, 5, stamp);
        BeginCursor(9);
    }
    else if (event->m_kind == kMouseCapturedMove && m_dragging)
    {
        const float minX = PullFloat(this, 1, NewStamp());
        const float maxX = PullFloat(this, 2, NewStamp());
        const float scaleX = PullFloat(this, 3, NewStamp());
        const float minY = PullFloat(this, 5, NewStamp());
        const float maxY = PullFloat(this, 6, NewStamp());
        const float scaleY = PullFloat(this, 7, NewStamp());
        // As in the single-axis drag, this fires before either value changes, so receivers still
        // read the previous pair.
        TriggerOutput(this, 2, NewStamp());
        // Each axis on its own: the clamps of one never touch the other.
        m_x.Follow(event->m_x, scaleX, minX, maxX);
        m_y.Follow(event->m_y, scaleY, minY, maxY);
        // Either axis near an edge is enough, and the cursor is then put back on both. Both bases
        // must move to their values, or the axis that was not near an edge would lose its travel.
        if (m_cursorMode == 1 && CursorNearEdge(true, true))
        {
            m_x.base = m_x.value;
            m_y.base = m_y.value;
            cursordisplay::SetCursorPos(m_savedCursorX, m_savedCursorY);
        }
        TriggerOutput(this, 0, NewStamp());
        TriggerOutput(this, 1, NewStamp());
        TriggerOutput(this, 3, NewStamp());
        event->m_result = 1;
    }
    else if (event->m_kind == kMouseCaptureRelease && m_dragging)
    {
        mousecapture::ReleaseMouseCapture(this);
        // The dragging flag is still true for these five and is cleared before output 5 fires.
        for (int out : {2, 0, 1, 3, 4})
            TriggerOutput(this, out, NewStamp());
        event->m_result = 1;
        m_dragging = false;
        TriggerOutput(this, 5, stamp);
        EndCursor();
    }
}

void CInstMouseDragAcuXY::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    // Input 4 sets X and input 8 sets Y. Other inputs leave before any stamp is recorded.
    const bool isX = inIndex == 4;
    if (!isX && inIndex != 8)
        return;
    // Each axis has its own last stamp, so one trigger that reaches both set inputs with the same
    // stamp sets X and Y, while a repeat at the same input is dropped.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), isX ? &m_lastStampX : &m_lastStampY))
        return;
    MouseDragAxis& axis = isX ? m_x : m_y;
    // Each axis has four inputs in a row: minimum, maximum, scale and set value. For Y, first is
    // 5, so the limits are at 5 and 6 and the value to set is at 5 + 3 = 8.
    const int first = isX ? 1 : 5;
    const float minimum = PullFloat(this, first, NewStamp());
    const float maximum = PullFloat(this, first + 1, NewStamp());
    axis.value = MouseDragAxis::Clamp(PullFloat(this, first + 3, NewStamp()), minimum, maximum);
    TriggerOutput(this, isX ? 0 : 1, stamp);
    // Unlike a mouse move, which fires output 2 before the values change, a set fires it after the
    // new value is in place.
    TriggerOutput(this, 2, stamp);
}

float CInstMouseDragAcuXY::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_x.value : outIndex == 1 ? m_y.value : 0.0f;
}

int CInstMouseDragAcuXY::R2L_GetInt(uint32_t stamp, int outIndex)
{
    return outIndex == 0 || outIndex == 1 ? TruncateToInt32(R2L_GetFloat(stamp, outIndex)) : 0;
}

bool CInstMouseDragAcuXY::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 5 && m_dragging;
}

// ---- CInstMouseDragAbs ----

CInstMouseDragAbs::CInstMouseDragAbs(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInst(typeId, engine, parent, x, y)
{
}
KESTRUNE_STRING_TEXTS(CInstMouseDragAbs, 23553, 23552)

void CInstMouseDragAbs::L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int)
{
    if (!event)
        return;
    if (event->m_kind == kMouseLeftDown)
    {
        CSynth* engine = GetSynth();
        // A press while another component holds the capture does not arm this one. The event is
        // not marked handled in either case.
        if (!m_armed && !(engine && engine->GetMouseCaptureComponent()))
            m_armed = true;
    }
    else if (event->m_kind == kMouseCapturedMove && m_armed)
    {
        m_pointX = event->m_x;
        m_pointY = event->m_y;
        TriggerOutput(this, 0, NewStamp());
        TriggerOutput(this, 1, NewStamp());
        if (CInstInput* in = GetInput(0))
            in->R2L_Invalidate(NewStamp());
    }
    else if (event->m_kind == kMouseCaptureRelease)
        m_armed = false;
}

float CInstMouseDragAbs::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == 0 ? m_pointX : outIndex == 1 ? m_pointY : 0.0f;
}
