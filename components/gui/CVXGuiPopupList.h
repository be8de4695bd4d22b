// CVXGuiPopupList: the popup list window of CInstGuiPopupList, an override-redirect X window
// (WM_CLASS "VXPopupList") laid over the control so that the current entry covers it. Its
// rules are platform/x11/PopupListModel.h; this class shows them: it paints the rows, grabs
// the pointer and the keyboard while open (the pointer first taken from the parent window,
// which held it for the press that opened the list), reads the window's events on a 10 ms
// timer and scrolls on the list's own 100 ms timer, both on the UI loop given (a fake-clock
// loop in tests). A left release closes the list and, when the last move left the mouse
// inside, hands the hot entry to the owner; Escape, a lost window or grabs that cannot be had
// within a second close it without a pick. Every way out destroys the window, which releases
// the grabs.
#pragma once

#include "platform/x11/PopupListModel.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CInstGuiPopupList;
namespace kestrune
{
class RunLoop;
class X11Window;
struct X11Event;
} // namespace kestrune

class CVXGuiPopupList
{
  public:
    using COLORREF = uint32_t;
    static constexpr COLORREF kHotBackColour = 0xC36932;
    static constexpr COLORREF kHotTextColour = 0xFFFFFF;

    explicit CVXGuiPopupList(CInstGuiPopupList* owner);
    ~CVXGuiPopupList();
    CVXGuiPopupList(const CVXGuiPopupList&) = delete;
    CVXGuiPopupList& operator=(const CVXGuiPopupList&) = delete;

    // The loop whose timers drive the list (the process's UI loop unless a test sets one).
    void SetLoop(kestrune::RunLoop* loop) { m_loop = loop; }

    // Opens over the rectangle (client pixels of `parent`) with a font of the rectangle's
    // height, the face and the style (1 bold, 2 italic). False when no window could be made.
    bool Open(kestrune::X11Window* parent, const kestrune::popuplist::ListRect& clientRect,
              const std::string& face, int style);
    bool IsOpen() const;
    // Closes without a pick.
    void Close();

    // What the window's events come to (screen pixels), and the timers.
    void OnMouseMove(int screenX, int screenY);
    void OnLeftButtonUp();
    void OnScrollTimer();

    kestrune::popuplist::PopupListModel& Model() { return m_model; }
    const kestrune::popuplist::ListRect& GetWindowRect() const { return m_rect; }
    unsigned long GetWindowId() const;
    bool IsScrollTimerRunning() const { return m_scrollTimer != 0; }
    int GetPaintCount() const { return m_paintCount; }

    COLORREF m_backColour = 0xFFFFFF;
    COLORREF m_hotBackColour = kHotBackColour;
    COLORREF m_listTextColour = 0;
    COLORREF m_hotTextColour = kHotTextColour;

  private:
    struct Link; // what the loop's timers reach the list through
    void OnTick();
    void Handle(const kestrune::X11Event& event);
    void Paint();
    void StartScrollTimer();
    void StopScrollTimer();
    // Destroys the window and stops the timers; the pick goes to the owner when `pick`.
    void Finish(bool pick);
    kestrune::RunLoop& Loop();

    CInstGuiPopupList* m_pPopupOwner;
    kestrune::RunLoop* m_loop = nullptr;
    kestrune::popuplist::PopupListModel m_model;
    kestrune::popuplist::ListRect m_rect;
    std::unique_ptr<kestrune::X11Window> m_window;
    kestrune::X11Window* m_parent = nullptr;
    std::shared_ptr<Link> m_link;
    std::string m_face;
    int m_fontHeight = 0;
    int m_style = 0;
    uint32_t m_tickTimer = 0;
    uint32_t m_scrollTimer = 0;
    int m_grabTicks = 0;
    int m_paintCount = 0;
};
