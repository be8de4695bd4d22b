// The X11 child window (see X11Window.h).
#include "platform/x11/X11Window.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <map>
#include <mutex>
#include <vector>

namespace kestrune
{
namespace
{
// The error handler is process-wide in Xlib; ours records errors of our own connections and
// passes every other error on to the handler it replaced. It stays installed until the process
// ends, so what it reads is never destroyed: the host's errors may reach it after the exit
// handlers destroyed the static objects of a plugin library that stays mapped.
constinit std::mutex g_errorMutex;
// Our connections and the last error code seen on each.
std::map<Display*, int>& g_errors = *new std::map<Display*, int>;
XErrorHandler g_previousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* error)
{
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(g_errorMutex);
        auto found = g_errors.find(display);
        if (found != g_errors.end())
        {
            found->second = error->error_code;
            return 0;
        }
        previous = g_previousHandler;
    }
    return previous ? previous(display, error) : 0;
}

void InstallErrorHandler()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       XInitThreads();
                       g_previousHandler = XSetErrorHandler(OnXError);
                   });
}

int TakeError(Display* display)
{
    std::lock_guard lock(g_errorMutex);
    auto found = g_errors.find(display);
    if (found == g_errors.end())
        return 0;
    const int code = found->second;
    found->second = 0;
    return code;
}

struct VirtualKeyRow
{
    int code;
    KeySym keysym;
};
constexpr VirtualKeyRow kVirtualKeys[] = {
#define VIRTUAL_KEY(code, name) {code, XK_##name},
#include "platform/x11/VirtualKeys.def"
#undef VIRTUAL_KEY
};

bool HoldsVirtualKey(KeySym keysym, int virtualKey)
{
    for (const VirtualKeyRow& row : kVirtualKeys)
        if (row.code == virtualKey && row.keysym == keysym)
            return true;
    return false;
}

int ShiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1))
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
} // namespace

X11Window::~X11Window()
{
    Destroy();
    std::lock_guard displayLock(m_displayMutex);
    if (m_display)
    {
        {
            std::lock_guard lock(g_errorMutex);
            g_errors.erase(m_display);
        }
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

bool X11Window::Open()
{
    if (m_display)
        return true;
    InstallErrorHandler();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    {
        std::lock_guard lock(g_errorMutex);
        g_errors[display] = 0;
    }
    std::lock_guard displayLock(m_displayMutex);
    m_display = display;
    return true;
}

bool X11Window::SyncOk()
{
    XSync(m_display, False);
    return TakeError(m_display) == 0;
}

bool X11Window::Create(unsigned long parent, int x, int y, int w, int h)
{
    Destroy();
    if (!Open() || parent == 0)
        return false;
    m_width = w > 0 ? w : 1;
    m_height = h > 0 ? h : 1;
    const int screen = DefaultScreen(m_display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(m_display, screen);
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            LeaveWindowMask | StructureNotifyMask | FocusChangeMask;
    const Window window = XCreateWindow(
        m_display, parent, x, y, static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (!SyncOk())
        return false; // the parent does not exist (BadWindow): no window was made
    m_window = window;
    XMapWindow(m_display, window);
    if (!SyncOk())
        m_window = 0;
    return m_window != 0;
}

void X11Window::Destroy()
{
    if (!m_display || !m_window)
        return;
    XDestroyWindow(m_display, m_window);
    SyncOk(); // BadWindow when the host destroyed it with its own window: nothing to undo
    m_window = 0;
}

void X11Window::Hide()
{
    if (!m_display || !m_window)
        return;
    XUnmapWindow(m_display, m_window);
    XReparentWindow(m_display, m_window, DefaultRootWindow(m_display), 0, 0);
    if (!SyncOk())
        m_window = 0;
}

void X11Window::Resize(int w, int h)
{
    if (!m_display || !m_window)
        return;
    m_width = w > 0 ? w : 1;
    m_height = h > 0 ? h : 1;
    XResizeWindow(m_display, m_window, static_cast<unsigned>(m_width),
                  static_cast<unsigned>(m_height));
    if (!SyncOk())
        m_window = 0;
}

void X11Window::PutPixels(const uint32_t* pixels, int w, int h)
{
    if (!m_display || !m_window || !pixels || w <= 0 || h <= 0)
        return;
    const int screen = DefaultScreen(m_display);
    Visual* visual = DefaultVisual(m_display, screen);
    const int depth = DefaultDepth(m_display, screen);
    if (depth < 24 || visual->c_class != TrueColor)
        return; // the editor draws on true-colour screens only
    // The image's memory belongs to the vector; XDestroyImage must not free it.
    std::vector<uint32_t> data(static_cast<size_t>(w) * static_cast<size_t>(h));
    const int rs = ShiftOf(visual->red_mask), gs = ShiftOf(visual->green_mask),
              bs = ShiftOf(visual->blue_mask);
    for (size_t i = 0; i < data.size(); ++i)
    {
        const uint32_t p = pixels[i];
        data[i] = ((p >> 16) & 0xFF) << rs | ((p >> 8) & 0xFF) << gs | (p & 0xFF) << bs;
    }
    XImage* image = XCreateImage(m_display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(data.data()), static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), 32, w * 4);
    if (!image)
        return;
    GC gc = XCreateGC(m_display, m_window, 0, nullptr);
    XPutImage(m_display, m_window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    XFreeGC(m_display, gc);
    image->data = nullptr;
    XDestroyImage(image);
    if (!SyncOk())
        m_window = 0;
}

void X11Window::PollEvents(const std::function<void(const X11Event&)>& handler)
{
    if (!m_display)
        return;
    while (XPending(m_display) > 0)
    {
        XEvent e;
        XNextEvent(m_display, &e);
        if (!m_window || e.xany.window != m_window)
            continue;
        X11Event out{X11Event::kExpose};
        switch (e.type)
        {
        case ButtonPress:
        case ButtonRelease:
            out.kind = e.type == ButtonPress ? X11Event::kButtonPress : X11Event::kButtonRelease;
            out.x = e.xbutton.x;
            out.y = e.xbutton.y;
            out.button = static_cast<int>(e.xbutton.button);
            break;
        case MotionNotify:
            out.kind = X11Event::kMotion;
            out.x = e.xmotion.x;
            out.y = e.xmotion.y;
            break;
        case LeaveNotify:
            out.kind = X11Event::kLeave;
            out.x = e.xcrossing.x;
            out.y = e.xcrossing.y;
            break;
        case Expose:
            if (e.xexpose.count != 0)
                continue;
            out.kind = X11Event::kExpose;
            break;
        case DestroyNotify:
            m_window = 0; // destroyed by the host with its own window
            out.kind = X11Event::kDestroyed;
            break;
        case FocusIn:
            // Only the focus itself: the pointer's window hears of focus changes elsewhere too.
            if (e.xfocus.detail == NotifyPointer)
                continue;
            out.kind = X11Event::kFocusIn;
            break;
        default:
            continue;
        }
        handler(out);
    }
}
bool X11Window::IsVirtualKeyDown(int virtualKey)
{
    std::lock_guard lock(m_displayMutex);
    if (!m_display || virtualKey <= 0)
        return false;
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    int lowest = 0, highest = 0;
    XDisplayKeycodes(m_display, &lowest, &highest);
    for (int code = lowest; code <= highest && code < 256; ++code)
    {
        if (!(static_cast<unsigned char>(keys[code / 8]) & (1u << (code % 8))))
            continue;
        // The key's own symbol, and its shifted one (the number pad's digits).
        for (unsigned level = 0; level < 2; ++level)
            if (HoldsVirtualKey(XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(code), 0, level),
                                virtualKey))
                return true;
    }
    return false;
}
} // namespace kestrune
