// What hosts the native controls of a front panel (edit boxes, drop-down menus, popup lists):
// the editor window, or a view window for the panels drawn in it. A control asks its view
// chain for the window area (CInst::R2L_GetWndArea); the answer names this parent, whose
// window the control opens in and which tracks the control's popup menus.
#pragma once

#include <cstdint>

namespace Gdiplus
{
struct PointF;
}
namespace kestrune
{
class X11Window;
}

// A component that shows a popup menu through a control parent: the picked entry's index
// (the command id - 64000) comes back here. Every target is known while it exists, with a
// number of its own, so a menu that is shown after its request passes its pick only to a
// target that still exists (and not to a new one at the same address).
class ITrackPopupMenu
{
  public:
    ITrackPopupMenu();
    ITrackPopupMenu(const ITrackPopupMenu&);
    ITrackPopupMenu& operator=(const ITrackPopupMenu&) { return *this; }
    virtual ~ITrackPopupMenu();
    virtual void OnPopupMenuCommand(int index) = 0;

    uint64_t GetTargetSerial() const { return m_targetSerial; }
    // True while the target made with that serial exists.
    static bool IsLiveTarget(const ITrackPopupMenu* target, uint64_t serial);

  private:
    uint64_t m_targetSerial;
};

// The menu a control hands over; built by the menu toolkit of the controls.
class CPopupMenu;

class ISchematicControlParent
{
  public:
    virtual ~ISchematicControlParent() = default;
    // Shows the menu at the client point for the target, with this parent's window as owner;
    // true when an entry was picked.
    virtual bool TrackPopupMenu(ITrackPopupMenu* target, const Gdiplus::PointF& clientPoint,
                                CPopupMenu* menu) = 0;
    // The window that hosts the controls.
    virtual kestrune::X11Window* GetWnd() = 0;
};
