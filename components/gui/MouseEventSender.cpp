// The X11 mouse senders' shared translation (see MouseEventSender.h).
#include "components/gui/MouseEventSender.h"

#include "engine/CMouseEventInfo.h"
#include "platform/x11/X11Window.h"

#include <cstdlib>

// Turns each X11 event into sends to at most a few items, steered by the capture item and the
// hovered item. A press sets the capture, which then draws moves, wheel turns and the release to
// one item until it is released, cancelled or lost. Item pointers are kept across events, so sends
// pass through Send, which checks that the item still exists. Leaving the window during a capture
// is remembered and played back when the capture ends.
void MouseEventSender::Handle(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    // Noted before any test of AcceptsInput, because CancelCapture sends its release at this
    // place.
    if (e.kind == X11Event::kButtonPress || e.kind == X11Event::kButtonRelease ||
        e.kind == X11Event::kMotion)
    {
        m_pointerX = e.x;
        m_pointerY = e.y;
    }
    switch (e.kind)
    {
    case X11Event::kButtonPress:
        if (!m_window.AcceptsInput())
            return;
        if (e.button == 1 || e.button == 3)
            Press(e);
        else if (e.button == 4 || e.button == 5)
            Wheel(e, e.button == 4 ? 1.0f : -1.0f);
        break;
    case X11Event::kButtonRelease:
        // Not gated by AcceptsInput here: Release must free the pointer grab even when input is
        // refused.
        if (e.button == 1 || e.button == 3)
            Release(e);
        break;
    case X11Event::kMotion:
        if (m_window.AcceptsInput())
            Move(e);
        break;
    case X11Event::kLeave:
        if (m_window.AcceptsInput())
            Leave(e);
        break;
    case X11Event::kCaptureLost:
        m_capture = nullptr; // the grab went with the hand-over
        break;
    case X11Event::kFocusOut:
    case X11Event::kUnmapped:
    case X11Event::kDestroyed:
        // Must come before Forget, which would drop the capture item without sending it a release.
        CancelCapture();
        if (e.kind == X11Event::kDestroyed)
            Forget();
        break;
    default:
        break;
    }
}

void MouseEventSender::Send(CInst* item, int kind, int x, int y, float wheel)
{
    // Checked anew for each send, since the event before may have deleted the item. Callers may
    // pass null.
    if (item && m_window.IsLiveItem(item))
        m_window.SendToItem(item, kind, x, y, wheel);
}

void MouseEventSender::TakeCapture(CInst* item, uint32_t time)
{
    m_capture = item;
    // The system capture lasts from the press to its release, also outside the window.
    if (!m_system.HasPointerGrab())
        m_system.GrabPointer(time);
}

void MouseEventSender::DropCapture()
{
    m_capture = nullptr;
    m_system.UngrabPointer();
}

bool MouseEventSender::IsDoubleClick(const kestrune::X11Event& e)
{
    // Both limits are inclusive: with the first press at 1000, one at 1500 still counts and one at
    // 1501 does not.
    const bool twice = m_lastButton == e.button && e.time - m_lastTime <= kDoubleClickMs &&
                       std::abs(e.x - m_lastX) <= kDoubleClickPixels &&
                       std::abs(e.y - m_lastY) <= kDoubleClickPixels;
    if (twice)
        m_lastButton = 0; // the next press is a single one again
    else
    {
        m_lastButton = e.button;
        m_lastTime = e.time;
        m_lastX = e.x;
        m_lastY = e.y;
    }
    return twice;
}

void MouseEventSender::Press(const kestrune::X11Event& e)
{
    const bool left = e.button == 1;
    // Asked before the item is looked up, so a press on empty space is also remembered as a first
    // press.
    const bool twice = IsDoubleClick(e);
    CInst* item = m_window.ItemAt(e.x, e.y);
    if (!item)
        return;
    m_leftDuringCapture = false;
    // The capture stands before the item hears of the press, so whatever its handler sets off
    // already finds it.
    TakeCapture(item, e.time);
    Send(item, left ? kMouseLeftDown : kMouseRightDown, e.x, e.y);
    if (twice)
        Send(item, left ? kMouseLeftDoubleClick : kMouseRightDoubleClick, e.x, e.y);
}

void MouseEventSender::Release(const kestrune::X11Event& e)
{
    if (e.button == 3)
    {
        // Without a capture item a right release is sent to no one, unlike a left one, which falls
        // back to the item under the pointer.
        CInst* item = m_capture;
        if (item && m_window.AcceptsInput())
            Send(item, kMouseRightUp, e.x, e.y);
        m_system.UngrabPointer();
        if (!m_window.KeepsCaptureAfterRightUp())
            m_capture = nullptr;
        // Does nothing if the capture item was kept just above; the leave then goes on waiting.
        LeaveIfLeftDuringCapture(e.x, e.y);
        return;
    }
    // The grab ends first: whatever the components do with the release, the pointer is free.
    m_system.UngrabPointer();
    if (!m_window.AcceptsInput())
    {
        m_capture = nullptr;
        return;
    }
    if (CInst* item = m_capture)
    {
        Send(item, kMouseCaptureRelease, e.x, e.y);
        if (m_style == Style::kEditor)
            Send(item, kMouseLeftUp, e.x, e.y);
        // Must be cleared before the delayed leave below, which is held back while a capture item
        // is set.
        m_capture = nullptr;
        m_window.AfterLeftRelease();
        LeaveIfLeftDuringCapture(e.x, e.y);
        return;
    }
    Send(m_window.ItemAt(e.x, e.y), kMouseLeftUp, e.x, e.y);
}

void MouseEventSender::Move(const kestrune::X11Event& e)
{
    if (m_capture)
    {
        if (m_window.IsLiveItem(m_capture))
        {
            Send(m_capture, kMouseCapturedMove, e.x, e.y);
            return;
        }
        DropCapture(); // the item went away during the drag
    }
    CInst* under = m_window.ItemAt(e.x, e.y);
    // The old item gets the move although the pointer may be outside it, so it can notice the
    // exit. Going from A to B sends to A, then to B.
    Send(m_hovered, kMouseMove, e.x, e.y);
    if (under != m_hovered)
    {
        Send(under, kMouseMove, e.x, e.y);
        m_hovered = under;
    }
}

void MouseEventSender::Leave(const kestrune::X11Event& e)
{
    if (m_capture)
    {
        m_leftDuringCapture = true;
        return;
    }
    // Each leave ends one hover: a second leave without a move in between sends nothing.
    CInst* item = m_hovered;
    // Cleared before the sends, while the local copy still names the receiver.
    m_hovered = nullptr;
    Send(item, kMouseMove, e.x, e.y);
    Send(item, kMouseMove, kLeavePoint, kLeavePoint);
}

void MouseEventSender::LeaveIfLeftDuringCapture(int x, int y)
{
    if (!m_leftDuringCapture || m_capture)
        return;
    m_leftDuringCapture = false;
    kestrune::X11Event leave{kestrune::X11Event::kLeave};
    leave.x = x;
    leave.y = y;
    Leave(leave);
}

void MouseEventSender::Wheel(const kestrune::X11Event& e, float notches)
{
    if (m_capture)
    {
        Send(m_capture, kMouseWheelCaptured, e.x, e.y, notches);
        return;
    }
    // Before the first move nothing is hovered, so the item under the pointer is looked up
    // instead.
    CInst* item = m_hovered ? m_hovered : m_window.ItemAt(e.x, e.y);
    Send(item, kMouseWheel, e.x, e.y, notches);
}

void MouseEventSender::CancelCapture()
{
    // Copied first because DropCapture clears the member.
    CInst* item = m_capture;
    DropCapture();
    if (item)
        Send(item, kMouseCaptureRelease, m_pointerX, m_pointerY);
    LeaveIfLeftDuringCapture(m_pointerX, m_pointerY);
}

void MouseEventSender::Forget()
{
    m_system.UngrabPointer();
    m_capture = nullptr;
    m_hovered = nullptr;
    m_leftDuringCapture = false;
    m_lastButton = 0;
}
