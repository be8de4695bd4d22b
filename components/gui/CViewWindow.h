// CInstViewWindow::CViewWindow: the view window's UI-loop side (see CInstViewWindow.h). It owns
// the top-level X11 window and its connection, the back buffer of the last paint and the mouse
// sender; every operation here runs on the UI loop (or on a thread that holds the UI lock and
// so stands in for it: tests, the benchmark). Its owner pointer is cleared under the owner
// mutex when the component goes; whoever uses the owner takes the engine lock, then that mutex.
#pragma once

#include "components/gui/CInstViewWindow.h"
#include "components/gui/MouseEventSender.h"
#include "components/gui/PopupMenuTracking.h"
#include "engine/ISchematicControlParent.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Gdiplus
{
class Bitmap;
}
namespace kestrune
{
class X11Window;
struct X11Event;
} // namespace kestrune

class CInstViewWindow::CViewWindow : public ISchematicControlParent,
                                     private MouseEventSender::IWindow
{
  public:
    explicit CViewWindow(CInstViewWindow* owner);
    ~CViewWindow() override;
    CViewWindow(const CViewWindow&) = delete;
    CViewWindow& operator=(const CViewWindow&) = delete;

    // ---- ISchematicControlParent ----
    // Keeps the target and a copy of the menu and releases the capture; the menu shows from the
    // window's next tick (components/gui/PopupMenuTracking.h) and its pick reaches the target's
    // OnPopupMenuCommand. True when the menu will show (the window exists).
    bool TrackPopupMenu(ITrackPopupMenu* target, const Gdiplus::PointF& clientPoint,
                        CPopupMenu* menu) override;
    kestrune::X11Window* GetWnd() override { return m_x11.get(); }

    // ---- the settings (inputs 0 to 4), on the UI loop ----
    void ApplySettings();
    // Hides the window (close button, Escape, input 0 false); output 1 fires when it was shown.
    void HideWindow();

    // ---- painting ----
    // The headless paint: a new back buffer of ceil(w) + 1 x ceil(h) + 1 premultiplied pixels,
    // white over the client area, the chain of output 0 drawn at zoom 8 with high-quality
    // smoothing and anti-aliased text, clipped to the client area. Under the engine lock.
    void RenderBackBuffer();
    // Renders and shows the back buffer in the window now (what a repaint does).
    void Repaint();
    // Shows the last back buffer in the window.
    void Present();
    const Gdiplus::Bitmap* GetBackBuffer() const { return m_backBuffer.get(); }
    // Marks the window for a repaint at the next tick (any thread).
    void Invalidate() { m_dirty = true; }

    // ---- what the loop runs ----
    // Every 10 ms: the window's events, then the repaint when one is due.
    void OnTick();
    void HandleEvent(const kestrune::X11Event& event);
    void UpdateCursor(int x, int y);

    int GetClientWidth() const { return m_clientWidth; }
    int GetClientHeight() const { return m_clientHeight; }
    uint32_t GetTimerId() const { return m_timer; }
    int GetPaintCount() const { return m_paintCount; }
    ITrackPopupMenu* GetMenuTarget() const { return m_pMenuTarget; }
    // A menu asked for and not shown yet.
    bool HasPendingMenu() const { return m_menu.HasPending(); }
    // The owner is going: nothing here reaches it any more.
    void DetachOwner();
    kestrune::X11Window& GetSystemWindow() { return *m_x11; }
    // The item that took the last press and gets its release, null for none.
    CInst* GetMouseCaptureItem() const { return m_mouse.GetCaptureItem(); }

  private:
    // ---- what the mouse sender asks ----
    CInst* ItemAt(int x, int y) override;
    bool IsLiveItem(CInst* item) override;
    void SendToItem(CInst* item, int kind, int x, int y, float wheel) override;
    bool AcceptsInput() override;

    void SetVisible(bool shown);
    bool EnsureWindow(const std::string& titleUtf8);

    CInstViewWindow* m_pViewOwner;
    std::recursive_mutex m_ownerMutex;
    std::unique_ptr<kestrune::X11Window> m_x11;
    MouseEventSender m_mouse;
    ITrackPopupMenu* m_pMenuTarget = nullptr;
    PendingPopupMenu m_menu;
    std::unique_ptr<Gdiplus::Bitmap> m_backBuffer;
    std::atomic<bool> m_dirty{false};
    std::atomic<int> m_clientWidth{0};
    std::atomic<int> m_clientHeight{0};
    std::atomic<uint32_t> m_timer{0}; // read by the component's destructor on any thread
    int m_paintCount = 0;

  public:
    // The loop's handle on this window (the timer and posted settings hold it weakly).
    std::weak_ptr<CViewWindow> m_self;
};
