// The desktop's work area (see X11Desktop.h).
#include "platform/x11/X11Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace kestrune
{
namespace
{
std::mutex g_mutex;
Display* g_display = nullptr;
bool g_opened = false;
int g_lastError = 0;
XErrorHandler g_previous = nullptr;

// Errors of our own connection (a window id that has gone) are noted, not fatal; the others
// go to whoever handled them before.
int OnError(Display* display, XErrorEvent* error)
{
    if (display == g_display)
    {
        g_lastError = error->error_code;
        return 0;
    }
    return g_previous ? g_previous(display, error) : 0;
}

Display* Connection()
{
    if (!g_opened)
    {
        g_opened = true;
        g_display = XOpenDisplay(nullptr);
        if (g_display)
            g_previous = XSetErrorHandler(OnError);
    }
    return g_display;
}

// The 32-bit items of a CARDINAL property of the root window (longs, as Xlib hands them out).
bool ReadCardinals(Display* display, Window root, const char* name, long* items, int wanted,
                   int* count)
{
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, root, atom, 0, 4096, False, XA_CARDINAL, &type,
                                          &format, &n, &after, &data);
    bool ok = status == Success && data && type == XA_CARDINAL && format == 32;
    if (ok)
    {
        const long* values = reinterpret_cast<const long*>(data);
        *count = static_cast<int>(std::min<unsigned long>(n, static_cast<unsigned long>(wanted)));
        std::copy(values, values + *count, items);
    }
    if (data)
        XFree(data);
    return ok;
}

bool NetWorkArea(Display* display, Window root, DesktopRect* area)
{
    constexpr int kMaxDesktops = 64;
    long items[4 * kMaxDesktops] = {};
    int count = 0;
    if (!ReadCardinals(display, root, "_NET_WORKAREA", items, 4 * kMaxDesktops, &count) ||
        count < 4)
        return false;
    long desktop[1] = {0};
    int one = 0;
    int index = 0;
    if (ReadCardinals(display, root, "_NET_CURRENT_DESKTOP", desktop, 1, &one) && one == 1 &&
        desktop[0] >= 0 && desktop[0] < count / 4)
        index = static_cast<int>(desktop[0]);
    const long* r = items + 4 * index;
    // x, y, width, height; anything that does not fit a screen is no answer.
    if (r[2] <= 0 || r[3] <= 0 || r[0] < INT_MIN / 2 || r[0] > INT_MAX / 2 || r[1] < INT_MIN / 2 ||
        r[1] > INT_MAX / 2 || r[2] > INT_MAX / 2 || r[3] > INT_MAX / 2)
        return false;
    area->left = static_cast<int32_t>(r[0]);
    area->top = static_cast<int32_t>(r[1]);
    area->right = static_cast<int32_t>(r[0] + r[2]);
    area->bottom = static_cast<int32_t>(r[1] + r[3]);
    return true;
}

// The window's centre in root coordinates; false when it is no window (any more).
bool WindowCentre(Display* display, Window root, Window window, long* cx, long* cy)
{
    if (!window)
        return false;
    g_lastError = 0;
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0, rx = 0, ry = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    const bool ok = XGetGeometry(display, window, &rootReturn, &x, &y, &w, &h, &border, &depth) &&
                    XTranslateCoordinates(display, window, root, 0, 0, &rx, &ry, &child);
    XSync(display, False);
    if (!ok || g_lastError)
        return false;
    *cx = rx + static_cast<long>(w / 2);
    *cy = ry + static_cast<long>(h / 2);
    return true;
}

bool NearestMonitor(Display* display, Window root, Window window, DesktopRect* area)
{
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &n);
    if (!monitors)
        return false;
    long cx = 0, cy = 0;
    const bool placed = WindowCentre(display, root, window, &cx, &cy);
    int best = -1;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < n; ++i)
    {
        const XRRMonitorInfo& m = monitors[i];
        if (m.width <= 0 || m.height <= 0)
            continue;
        long distance = 0;
        if (placed)
        {
            // Distance from the centre to the monitor's rectangle (0 inside it).
            const long dx = std::max({static_cast<long>(m.x) - cx, 0L, cx - (m.x + m.width - 1)});
            const long dy = std::max({static_cast<long>(m.y) - cy, 0L, cy - (m.y + m.height - 1)});
            distance = dx * dx + dy * dy;
        }
        else
            distance = m.primary ? 0 : 1; // no window: the primary monitor, else the first
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    if (best >= 0)
    {
        const XRRMonitorInfo& m = monitors[best];
        *area = DesktopRect{m.x, m.y, m.x + m.width, m.y + m.height};
    }
    XRRFreeMonitors(monitors);
    return best >= 0;
}
} // namespace

bool GetDesktopWorkArea(unsigned long window, DesktopRect* area)
{
    if (!area)
        return false;
    std::lock_guard lock(g_mutex);
    Display* display = Connection();
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    if (NetWorkArea(display, root, area))
        return true;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase) &&
        NearestMonitor(display, root, static_cast<Window>(window), area))
        return true;
    const int screen = DefaultScreen(display);
    *area = DesktopRect{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    return true;
}
} // namespace kestrune

namespace kestrune
{
bool GetScreenSize(int32_t* width, int32_t* height)
{
    std::lock_guard lock(g_mutex);
    Display* display = Connection();
    if (!display)
        return false;
    const int screen = DefaultScreen(display);
    if (width)
        *width = DisplayWidth(display, screen);
    if (height)
        *height = DisplayHeight(display, screen);
    return true;
}
} // namespace kestrune
