// What hosts the native controls of a front panel (edit boxes, drop-down menus, popup lists):
// the editor window, or a view window for the panels drawn in it. A control asks its view
// chain for the window area (CInst::R2L_GetWndArea); the answer names this parent, whose
// window the control opens in and which tracks the control's popup menus.
#pragma once

namespace Gdiplus
{
struct PointF;
}
namespace kestrune
{
class X11Window;
}

// A component that shows a popup menu through a control parent: the picked entry's index
// (the command id - 64000) comes back here.
class ITrackPopupMenu
{
  public:
    virtual ~ITrackPopupMenu() = default;
    virtual void OnPopupMenuCommand(int index) = 0;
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
