// What the in-place edit tests share: a host's top-level window at the screen's origin, and
// a child window's rectangle as xwininfo -tree lists it under its parent.
#pragma once

#include "tests/editor_host/XInputSupport.h"

// GoogleTest first: Xlib's macros (None, Bool, Status) would break its templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <regex>
#include <string>

namespace edittest
{
struct HostWindow
{
    HostWindow(unsigned w, unsigned h)
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w, h, 0, 0, 0xFFFFFF);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~HostWindow()
    {
        if (!display)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    // True when another client can take the pointer: no grab of ours is left.
    bool PointerIsFree()
    {
        const int result = XGrabPointer(display, window, False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        return result == GrabSuccess;
    }
    Display* display = nullptr;
    Window window = 0;
};

// "WxH+X+Y" of the child, or empty when the parent has no such child.
inline std::string TreeGeometry(unsigned long parent, unsigned long child)
{
    const auto r = xinput::Run("xwininfo", {"-tree", "-id", std::to_string(parent)});
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", child);
    const std::regex line(std::string(id) + R"([^\n]*?(\d+x\d+\+-?\d+\+-?\d+))");
    std::smatch m;
    return std::regex_search(r.output, m, line) ? m[1].str() : "";
}
} // namespace edittest
