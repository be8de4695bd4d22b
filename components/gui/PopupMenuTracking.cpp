// The control parents' menu requests (see PopupMenuTracking.h).
#include "components/gui/PopupMenuTracking.h"

#include "engine/CSynth.h"
#include "engine/ISchematicControlParent.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/x11/MenuWindow.h"
#include "platform/x11/PopupMenu.h"
#include "platform/x11/X11Window.h"

// Carries a menu request from the thread that asks to the window's tick. Request stores it under
// the mutex, RunPending takes it out, shows it with the mutex released, and delivers the pick
// under the engine lock. Defined here, where the menu class is complete, as the unique_ptr member
// needs.
PendingPopupMenu::PendingPopupMenu() = default;
PendingPopupMenu::~PendingPopupMenu() = default;

bool PendingPopupMenu::Request(ITrackPopupMenu* target, const CPopupMenu* menu,
                               kestrune::X11Window* owner, const Gdiplus::PointF& clientPoint)
{
    if (!target || !menu || !owner)
        return false;
    std::lock_guard lock(m_mutex);
    // A copy, so the caller's menu need not outlive the call.
    m_menu = menu->Clone();
    m_target = target;
    m_serial = target->GetTargetSerial();
    m_owner = owner;
    m_x = static_cast<int>(clientPoint.X);
    m_y = static_cast<int>(clientPoint.Y);
    return true;
}

bool PendingPopupMenu::HasPending() const
{
    std::lock_guard lock(m_mutex);
    return m_menu != nullptr;
}

bool PendingPopupMenu::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool PendingPopupMenu::RunPending(kestrune::RunLoop& loop)
{
    std::unique_ptr<CPopupMenu> menu;
    ITrackPopupMenu* target;
    uint64_t serial;
    kestrune::X11Window* owner;
    int x, y;
    {
        std::lock_guard lock(m_mutex);
        if (m_open || !m_menu)
            return false;
        menu = std::move(m_menu);
        target = m_target;
        serial = m_serial;
        owner = m_owner;
        x = m_x;
        y = m_y;
        // Set under the same lock that takes the menu, so a nested tick cannot open a second one.
        m_open = true;
    }
    // Resets the open flag on every way out, early returns included.
    struct Closed
    {
        PendingPopupMenu& self;
        ~Closed()
        {
            std::lock_guard lock(self.m_mutex);
            self.m_open = false;
        }
    } closed{*this};
    int sx = 0, sy = 0;
    if (!owner->ClientToScreen(x, y, &sx, &sy))
        return false;
    const int id = kestrune::TrackPopupMenuAt(*menu, owner->GetId(), sx, sy, loop);
    if (id < kFirstMenuCommand)
        return false;
    EngineLock engine;
    // The target may have gone while the menu was open. Id 64002 reaches it as command 2.
    if (!ITrackPopupMenu::IsLiveTarget(target, serial))
        return false;
    target->OnPopupMenuCommand(id - kFirstMenuCommand);
    return true;
}
