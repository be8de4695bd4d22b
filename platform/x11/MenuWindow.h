// The X side of the popup menus (the model is platform/x11/PopupMenu.h): each open level is an
// override-redirect window of its own (WM_CLASS "VXPopupList"), painted through the drawing
// layer. The top menu's window grabs the pointer and the keyboard while the menu is open, and
// every way out (a pick, Escape, a press outside, the loop's stop, a lost window, a failed
// grab) destroys the windows, which releases the grabs.
#pragma once

#include <string>

class CPopupMenu;

namespace kestrune
{
class RunLoop;

// The WM_CLASS of the menu and list windows.
constexpr const char* kPopupListClass = "VXPopupList";

// The width of a menu item's text in the menu's font, in pixels.
int MeasureMenuText(const std::string& text);

// Shows the menu with its corner at the screen point, on the work area of the monitor near
// `nearWindow` (an X window id, 0 for none), and tracks it in a modal loop on `loop`
// (RunLoop::RunNestedUntil) until a command is picked or the tracking ends. Answers the picked
// command id, 0 when none was picked, the menu is empty or there is no X server.
int TrackPopupMenuAt(const CPopupMenu& menu, unsigned long nearWindow, int screenX, int screenY,
                     RunLoop& loop);
} // namespace kestrune
