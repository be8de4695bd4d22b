// What the desktop tells about its monitors: the work area (the part of a monitor that panels
// and docks leave free) near a window. It asks the X server on a connection of its own, opened
// at the first question and kept; without a display every answer is "none".
#pragma once

#include <cstdint>

namespace kestrune
{
// Edges in screen pixels, right and bottom exclusive.
struct DesktopRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The work area for `window` (an X window id; 0 for none): the root window's _NET_WORKAREA of
// the current desktop when the window manager publishes one; else the XRandR monitor nearest
// to the window (the one holding the window's centre, else the closest); else the whole screen.
// False without a display.
bool GetDesktopWorkArea(unsigned long window, DesktopRect* area);
// The size of the default screen in pixels (what Windows calls the screen's metrics); false
// without a display.
bool GetScreenSize(int32_t* width, int32_t* height);
} // namespace kestrune
