// CToolTip: the schematic window's own tooltip. The window gives it a text (a title line and
// text lines, cut at "\n") and a tool rectangle; when the mouse rests in the rectangle the
// tooltip shows after a delay (1 s, or 100 ms in quick mode) beside the pointer, and any move
// away from the resting point, a button press or 60 s hide it again. The third tooltip shown
// in a row turns quick mode on; two seconds after one is taken down without another shown,
// quick mode ends.
//
// Timers (one-shot, on the UI loop): 1 the show delay, 2 the auto-hide (2 running means the
// tooltip is on screen), 3 the end of quick mode. The popup is an override-redirect X window
// of our own, drawn with the drawing layer. The pointer is read through a seam, so tests can
// say where it is and fire the timers themselves (OnTimer).
#pragma once

#include "engine/ISchematicWnd.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestrune
{
class X11Window;
}

class CToolTip
{
  public:
    static constexpr int kTimerShow = 1;
    static constexpr int kTimerHide = 2;
    static constexpr int kTimerReset = 3;

    // The pointer in the owner's client pixels and on the screen; false when it is not over
    // the owner window.
    using PointerReader = std::function<bool(Gdiplus::Point* client, Gdiplus::Point* screen)>;

    explicit CToolTip(kestrune::X11Window* owner);
    ~CToolTip();
    CToolTip(const CToolTip&) = delete;
    CToolTip& operator=(const CToolTip&) = delete;

    void SetPointerReader(PointerReader reader) { m_readPointer = std::move(reader); }
    // Makes the popup window (hidden); false without an X server.
    bool Create();
    void Destroy();
    void Show(const CString& text, const PixelRect& toolRect);
    void SetLines(const CString& text);
    void Activate();
    // A mouse move of the owner (the pointer is read), a button press of the owner.
    void RelayMouseMove();
    void RelayButtonDown() { Pop(); }
    void Hide();
    void Pop();
    void OnTimer(int id);
    // The popup's size for the lines (Tahoma 11.5 points, the title bold).
    Gdiplus::SizeF Measure() const;

    bool IsActive() const { return m_bActive; }
    bool IsOnScreen() const { return m_timer == kTimerHide; }
    // The timer 1 or 2 pending (0 none), and whether timer 3 is.
    int GetPendingTimer() const { return m_timer; }
    bool HasResetTimer() const { return m_resetTimerId != 0; }
    bool IsQuick() const { return m_bQuick; }
    int GetShowCount() const { return m_showCount; }
    const std::vector<CString>& GetLines() const { return m_lines; }
    // Where the popup went last (screen pixels).
    Gdiplus::Rect GetPopupRect() const { return m_popupRect; }
    unsigned long GetPopupWindow() const;

    int m_initialDelay = 1000;
    int m_autoPopTime = 60000;

  private:
    void StartTimer(int id, int ms);
    void KillTimer();
    void KillResetTimer();
    void Paint();

    kestrune::X11Window* m_owner;
    std::unique_ptr<kestrune::X11Window> m_popup;
    PointerReader m_readPointer;
    bool m_bActive = false;
    int m_timer = 0;
    uint32_t m_timerId = 0;
    uint32_t m_resetTimerId = 0;
    PixelRect m_toolRect{};
    Gdiplus::Point m_restPoint;
    std::vector<CString> m_lines;
    bool m_bQuick = false;
    uint16_t m_showCount = 0;
    Gdiplus::Rect m_popupRect;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
