// What a window manager sends a window when the user presses its close button: a
// WM_PROTOCOLS client message with WM_DELETE_WINDOW, on the X server of $DISPLAY. For tests
// that link Xlib; a header only.
#pragma once

#include <X11/Xlib.h>

namespace testx
{
// False when the server cannot be reached.
inline bool SendCloseRequest(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &e);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}
} // namespace testx
