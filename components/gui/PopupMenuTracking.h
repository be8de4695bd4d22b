// What a control parent (the editor window, a view window) does with the menu a control hands
// to ISchematicControlParent::TrackPopupMenu. The request keeps a copy of the menu, the
// target and the client point, and the parent's window shows the menu from its next tick:
// the control asks from inside a trigger or a mouse event, under the engine lock (and the
// window's own locks), and a modal loop that kept those would stall the audio thread and
// deadlock against a host call that takes the UI lock, then the engine lock. The pick goes
// to the target under the engine lock, only while the target exists.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class CPopupMenu;
class ITrackPopupMenu;
namespace Gdiplus
{
struct PointF;
}
namespace kestrune
{
class RunLoop;
class X11Window;
} // namespace kestrune

// The first menu command id: a picked command reaches its target as id - kFirstMenuCommand.
constexpr int kFirstMenuCommand = 64000;

class PendingPopupMenu
{
  public:
    PendingPopupMenu();
    ~PendingPopupMenu();
    PendingPopupMenu(const PendingPopupMenu&) = delete;
    PendingPopupMenu& operator=(const PendingPopupMenu&) = delete;

    // Keeps the request (any thread); a later request replaces one not shown yet. False
    // without a target, a menu or a window.
    bool Request(ITrackPopupMenu* target, const CPopupMenu* menu, kestrune::X11Window* owner,
                 const Gdiplus::PointF& clientPoint);
    // On the window's tick, with no engine lock held: shows the waiting menu at the client
    // point of its owner window (in a modal loop on `loop`) and passes a picked command to
    // the target. True when a command reached the target. Nothing while a menu of this
    // parent is open already (the next request waits for it to close).
    bool RunPending(kestrune::RunLoop& loop);
    bool HasPending() const;
    bool IsOpen() const;

  private:
    mutable std::mutex m_mutex;
    std::unique_ptr<CPopupMenu> m_menu;
    ITrackPopupMenu* m_target = nullptr;
    uint64_t m_serial = 0;
    kestrune::X11Window* m_owner = nullptr;
    int m_x = 0;
    int m_y = 0;
    bool m_open = false;
};
