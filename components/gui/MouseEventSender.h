// MouseEventSender: the one translation of a window's X11 pointer events into the mouse-event
// kinds of the front panels, shared by the editor window and the view window. It keeps what a
// window needs for that: the capture item (the item that took the last press, which receives
// the moves and the release), the hovered item, the last press for double clicks, and the
// pointer grab that stands for the system mouse capture from a press to its release.
//
//   left press           0 to the item under the pointer (a double click: 0, then 7)
//   left release         2 to the capture item; then 1 to it when it still exists (editor
//                        style) and the window's after-release step; without a capture
//                        item: 1 to the item under the pointer
//   right press/release  5 (a double click: 5, then 8) / 6 to the capture item
//   motion               4 to the capture item while there is one; otherwise 3 to the
//                        hovered item and, when the item under the pointer changed, to it
//   wheel (4 / 5)        +1 / -1: 10 to the capture item, else 9 to the hovered item
//   leave                3 to the hovered item at the exit point, then at (-999, -999); a
//                        leave during a capture waits for the capture's end and is sent
//                        at the release point (the press's own grab reports the leave when
//                        the window takes the press late, the window's grab does not)
//   focus out, unmap,    2 to the capture item, which is forgotten with the grab
//   destroy
//   capture lost         the capture item is forgotten, nothing is sent: a list that the
//                        press opened took the pointer over, and the release goes to it
//
// A double click is a second press of the same button within kDoubleClickMs of the first and
// within kDoubleClickPixels on each axis; the press after it is a single one again. Points are
// the window's pixels; the window turns them into its grid units when it sends.
#pragma once

#include <cstdint>

class CInst;

namespace kestrune
{
class X11Window;
struct X11Event;
} // namespace kestrune

class MouseEventSender
{
  public:
    static constexpr uint32_t kDoubleClickMs = 500;
    static constexpr int kDoubleClickPixels = 4;
    static constexpr int kLeavePoint = -999;

    // What the sender asks of its window.
    class IWindow
    {
      public:
        virtual ~IWindow() = default;
        // The item under the window pixel, null for none.
        virtual CInst* ItemAt(int x, int y) = 0;
        // Whether the item still exists (an event may have deleted it).
        virtual bool IsLiveItem(CInst* item) = 0;
        // Sends one event of the kind at the window pixel to the item.
        virtual void SendToItem(CInst* item, int kind, int x, int y, float wheel) = 0;
        // Whether input is taken now (the view window: an engine and a shown window).
        virtual bool AcceptsInput() { return true; }
        // After a left release that had a capture item.
        virtual void AfterLeftRelease() {}
        // Whether the capture item stays after a right release (the editor while the engine
        // has a capturing component).
        virtual bool KeepsCaptureAfterRightUp() { return false; }
    };

    enum class Style
    {
        kEditor,     // a left release sends 2, then 1 to the capture item
        kViewWindow, // a left release sends 2 only
    };

    MouseEventSender(IWindow& window, kestrune::X11Window& system, Style style)
        : m_window(window), m_system(system), m_style(style)
    {
    }

    // Handles one event of the system window; other kinds than the pointer's, the focus's and
    // the window's end are ignored.
    void Handle(const kestrune::X11Event& event);
    // The capture ends without a release (focus lost, window hidden or gone): 2 to the
    // capture item when there is one; the item and the grab are dropped.
    void CancelCapture();
    // Forgets every item (the window's contents changed or went away).
    void Forget();

    CInst* GetCaptureItem() const { return m_capture; }
    CInst* GetHoveredItem() const { return m_hovered; }

  private:
    void Press(const kestrune::X11Event& e);
    void Release(const kestrune::X11Event& e);
    void Move(const kestrune::X11Event& e);
    void Leave(const kestrune::X11Event& e);
    void LeaveIfLeftDuringCapture(int x, int y);
    void Wheel(const kestrune::X11Event& e, float notches);
    bool IsDoubleClick(const kestrune::X11Event& e);
    void Send(CInst* item, int kind, int x, int y, float wheel = 0);
    void TakeCapture(CInst* item, uint32_t time);
    void DropCapture();

    IWindow& m_window;
    kestrune::X11Window& m_system;
    Style m_style;
    CInst* m_capture = nullptr;
    CInst* m_hovered = nullptr;
    bool m_leftDuringCapture = false;
    // The last single press: its button, time and place (button 0: none).
    int m_lastButton = 0;
    uint32_t m_lastTime = 0;
    int m_lastX = 0;
    int m_lastY = 0;
    // The pointer's last place in the window, where a cancelled capture is released.
    int m_pointerX = 0;
    int m_pointerY = 0;
};
