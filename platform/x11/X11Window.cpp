// The X11 window (see X11Window.h).
#include "platform/x11/X11Window.h"

#include "platform/keyboard/KeyStateTable.h"
#include "platform/x11/X11Clipboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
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

using x11internal::TakeError;

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            LeaveWindowMask | StructureNotifyMask | FocusChangeMask | KeyPressMask |
                            KeyReleaseMask;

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

// A 0x..RRGGBB word in the layout of a true-colour visual whose channels start at those bits.
uint32_t VisualPixel(uint32_t p, int rs, int gs, int bs)
{
    return ((p >> 16) & 0xFF) << rs | ((p >> 8) & 0xFF) << gs | (p & 0xFF) << bs;
}
} // namespace

int x11internal::TakeError(Display* display)
{
    std::lock_guard lock(g_errorMutex);
    auto found = g_errors.find(display);
    if (found == g_errors.end())
        return 0;
    const int code = found->second;
    found->second = 0;
    return code;
}

// A w x h image whose pixels live in memory shared with the X server. Puts take their places in
// it one after the other, in rows of places ("shelves") from the top left, so a put never writes
// where an earlier put of the same round may still be read. When the image is full, the next
// put starts again at the top once the server has read every put before.
struct SharedFrame
{
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    int width = 0;
    int height = 0;
    int nextX = 0;             // the next place on the current shelf
    int shelfTop = 0;          // the current shelf's top row
    int shelfBottom = 0;       // below its tallest put
    unsigned long lastPut = 0; // the request number of the newest put (0: none since a wait)
};

X11Window::X11Window() = default;

X11Window::~X11Window()
{
    Destroy();
    DropSharedFrame();
    std::lock_guard displayLock(m_displayMutex);
    if (m_display)
    {
        // The answers to requests still on their way (a put to a window something else has
        // destroyed: BadDrawable) come while the connection's errors are still taken here;
        // after, Xlib's default handler would end the process for them.
        XSync(m_display, False);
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
    // Held keys repeat as presses only, without the release X would put between them.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    std::lock_guard displayLock(m_displayMutex);
    m_display = display;
    m_deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    return true;
}

void X11Window::Sync()
{
    if (m_display)
        XSync(m_display, False);
}

bool X11Window::SyncOk()
{
    XSync(m_display, False);
    if (TakeError(m_display) == 0)
        return true;
    // Whatever failed, the pointer is not kept.
    UngrabPointer();
    return false;
}

bool X11Window::MakeWindow(unsigned long parent, int x, int y, int w, int h)
{
    Destroy();
    if (!Open())
        return false;
    // Errors of requests for a window that went before (puts do not wait for their answers)
    // must not read as this window's.
    XSync(m_display, False);
    TakeError(m_display);
    const int screen = DefaultScreen(m_display);
    if (parent == 0)
        parent = RootWindow(m_display, screen);
    m_width = w > 0 ? w : 1;
    m_height = h > 0 ? h : 1;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(m_display, screen);
    attributes.event_mask = kEventMask;
    const Window window = XCreateWindow(
        m_display, parent, x, y, static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (!SyncOk())
        return false; // the parent does not exist (BadWindow): no window was made
    m_window = window;
    m_shown = false;
    return true;
}

bool X11Window::Create(unsigned long parent, int x, int y, int w, int h)
{
    if (parent == 0 || !MakeWindow(parent, x, y, w, h))
        return false;
    m_parent = parent;
    m_topLevel = false;
    m_popup = false;
    XMapWindow(m_display, m_window);
    m_shown = true;
    if (!SyncOk())
        m_window = 0;
    return m_window != 0;
}

bool X11Window::CreateTopLevel(int w, int h, const char* titleUtf8)
{
    if (!MakeWindow(0, 0, 0, w, h))
        return false;
    m_parent = 0;
    m_topLevel = true;
    m_popup = false;
    Atom protocols[] = {static_cast<Atom>(m_deleteAtom)};
    XSetWMProtocols(m_display, m_window, protocols, 1);
    // The window takes the keyboard focus when the user clicks it (keys reach it).
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(m_display, m_window, &hints);
    SetTitle(titleUtf8);
    if (!SyncOk())
        m_window = 0;
    return m_window != 0;
}

bool X11Window::CreatePopup(int x, int y, int w, int h, const char* wmClass)
{
    if (!MakeWindow(0, x, y, w, h))
        return false;
    m_parent = 0;
    m_topLevel = false;
    m_popup = true;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    XChangeWindowAttributes(m_display, m_window, CWOverrideRedirect | CWSaveUnder, &attributes);
    SetClass(wmClass, wmClass);
    return m_window != 0;
}

void X11Window::Destroy()
{
    if (!m_display || !m_window)
        return;
    UngrabPointer();
    DropClipboard(); // the selection goes with the window
    DropGc();
    XDestroyWindow(m_display, m_window);
    DropIconPixmaps();
    SyncOk(); // BadWindow when the host destroyed it with its own window: nothing to undo
    // Its focus-out may never be read now.
    if (m_hasFocus)
        ProcessKeyStateTable().FocusLeft(m_window);
    m_hasFocus = false;
    m_window = 0;
    m_shown = false;
    m_resourceCursor = -1;
    DropSharedFrame();
}

void X11Window::Hide()
{
    if (!m_display || !m_window)
        return;
    UngrabPointer();
    if (m_topLevel)
        XWithdrawWindow(m_display, m_window, DefaultScreen(m_display));
    else
    {
        XUnmapWindow(m_display, m_window);
        XReparentWindow(m_display, m_window, DefaultRootWindow(m_display), 0, 0);
    }
    m_shown = false;
    if (!SyncOk())
        m_window = 0;
}

void X11Window::Show()
{
    if (!m_display || !m_window || !(m_topLevel || m_popup))
        return;
    XMapRaised(m_display, m_window);
    m_shown = true;
    if (!SyncOk())
        m_window = 0;
}

void X11Window::SetChildMapped(bool mapped)
{
    if (!m_display || !m_window || m_topLevel || m_popup)
        return;
    if (mapped)
        XMapWindow(m_display, m_window);
    else
    {
        UngrabPointer();
        XUnmapWindow(m_display, m_window);
    }
    m_shown = mapped;
    if (!SyncOk())
        m_window = 0;
}

void X11Window::SetBackgroundColour(uint32_t rgb)
{
    if (!m_display || !m_window)
        return;
    XSetWindowBackground(m_display, m_window, rgb & 0xFFFFFFu);
    XClearWindow(m_display, m_window);
    XFlush(m_display);
}

void X11Window::SetTitle(const char* titleUtf8)
{
    if (!m_display || !m_window || !(m_topLevel || m_popup))
        return;
    const char* title = titleUtf8 ? titleUtf8 : "";
    // WM_NAME in the encoding Xlib picks for it, _NET_WM_NAME as UTF-8 for current managers.
    Xutf8SetWMProperties(m_display, m_window, title, title, nullptr, 0, nullptr, nullptr, nullptr);
    XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False),
                    XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::strlen(title)));
    if (!SyncOk())
        m_window = 0;
}

void X11Window::SetClass(const char* name, const char* className)
{
    if (!m_display || !m_window)
        return;
    std::string instance = name ? name : "", klass = className ? className : "";
    XClassHint hint{};
    hint.res_name = instance.data();
    hint.res_class = klass.data();
    XSetClassHint(m_display, m_window, &hint);
    if (!SyncOk())
        m_window = 0;
}

void X11Window::SetIcon(const std::vector<WindowIcon>& pictures)
{
    if (!m_display || !m_window || !m_topLevel)
        return;
    // CARDINAL/32 data goes to Xlib as longs, 32 bits in each. A property longer than one
    // request would be cut short by Xlib; the header takes a few words of the request.
    long room = XExtendedMaxRequestSize(m_display);
    if (room == 0)
        room = XMaxRequestSize(m_display);
    room -= 16;
    std::vector<long> words;
    const WindowIcon* hinted = nullptr;
    for (const WindowIcon& picture : pictures)
    {
        const size_t pixels =
            size_t(std::max(picture.width, 0)) * size_t(std::max(picture.height, 0));
        if (pixels == 0 || picture.argb.size() != pixels ||
            words.size() + 2 + pixels > size_t(std::max(room, 0L)))
            continue;
        words.push_back(picture.width);
        words.push_back(picture.height);
        words.insert(words.end(), picture.argb.begin(), picture.argb.end());
        // The legacy hint takes one picture: the largest up to 64 pixels, else the smallest.
        const auto fits = [](const WindowIcon& p) { return p.width <= 64 && p.height <= 64; };
        const auto area = [](const WindowIcon& p) { return long(p.width) * p.height; };
        if (!hinted || (fits(picture) && (!fits(*hinted) || area(picture) > area(*hinted))) ||
            (!fits(picture) && !fits(*hinted) && area(picture) < area(*hinted)))
            hinted = &picture;
    }
    const Atom property = XInternAtom(m_display, "_NET_WM_ICON", False);
    if (words.empty())
        XDeleteProperty(m_display, m_window, property);
    else
        XChangeProperty(m_display, m_window, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(words.data()),
                        static_cast<int>(words.size()));
    SetIconPixmap(hinted);
    if (!SyncOk())
        m_window = 0;
}

void X11Window::SetIconPixmap(const WindowIcon* picture)
{
    DropIconPixmaps();
    XWMHints* old = XGetWMHints(m_display, m_window);
    XWMHints hints{};
    if (old)
    {
        hints = *old;
        XFree(old);
    }
    hints.flags &= ~(IconPixmapHint | IconMaskHint);
    const int screen = DefaultScreen(m_display);
    Visual* visual = DefaultVisual(m_display, screen);
    const int depth = DefaultDepth(m_display, screen);
    // As the puts: true-colour screens only; elsewhere the hint is simply not given.
    if (picture && depth >= 24 && visual->c_class == TrueColor)
    {
        const int w = picture->width, h = picture->height;
        const int rs = ShiftOf(visual->red_mask), gs = ShiftOf(visual->green_mask),
                  bs = ShiftOf(visual->blue_mask);
        std::vector<uint32_t> colours(picture->argb.size());
        // The mask as bitmap data: rows of whole bytes, the first pixel in the lowest bit.
        const size_t maskRow = (size_t(w) + 7) / 8;
        std::vector<char> mask(maskRow * size_t(h), 0);
        for (size_t y = 0; y < size_t(h); ++y)
            for (size_t x = 0; x < size_t(w); ++x)
            {
                const uint32_t p = picture->argb[y * size_t(w) + x];
                colours[y * size_t(w) + x] = VisualPixel(p, rs, gs, bs);
                if ((p >> 24) >= 128)
                    mask[y * maskRow + x / 8] = char(mask[y * maskRow + x / 8] | (1 << (x % 8)));
            }
        const Window root = RootWindow(m_display, screen);
        const Pixmap pixmap =
            XCreatePixmap(m_display, root, unsigned(w), unsigned(h), unsigned(depth));
        XImage* image = XCreateImage(m_display, visual, unsigned(depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(colours.data()), unsigned(w),
                                     unsigned(h), 32, w * 4);
        if (image)
        {
            GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
            XPutImage(m_display, pixmap, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
            XFreeGC(m_display, gc);
            image->data = nullptr; // the words are ours
            XDestroyImage(image);
            m_iconPixmap = pixmap;
            m_iconMask =
                XCreateBitmapFromData(m_display, root, mask.data(), unsigned(w), unsigned(h));
            hints.flags |= IconPixmapHint | IconMaskHint;
            hints.icon_pixmap = m_iconPixmap;
            hints.icon_mask = m_iconMask;
        }
        else
            XFreePixmap(m_display, pixmap);
    }
    XSetWMHints(m_display, m_window, &hints);
}

void X11Window::DropIconPixmaps()
{
    if (!m_display)
        return;
    if (m_iconPixmap)
        XFreePixmap(m_display, m_iconPixmap);
    if (m_iconMask)
        XFreePixmap(m_display, m_iconMask);
    m_iconPixmap = m_iconMask = 0;
}

void X11Window::SetFixedSize(bool fixed)
{
    if (!m_display || !m_window || !m_topLevel)
        return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    hints->flags = PSize;
    hints->width = m_width;
    hints->height = m_height;
    if (fixed)
    {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = m_width;
        hints->min_height = hints->max_height = m_height;
    }
    XSetWMNormalHints(m_display, m_window, hints);
    XFree(hints);
    if (!SyncOk())
        m_window = 0;
}

void X11Window::Centre()
{
    if (!m_display || !m_window || !m_topLevel)
        return;
    const int screen = DefaultScreen(m_display);
    const int x = (DisplayWidth(m_display, screen) - m_width) / 2;
    const int y = (DisplayHeight(m_display, screen) - m_height) / 2;
    XMoveWindow(m_display, m_window, std::max(x, 0), std::max(y, 0));
    if (!SyncOk())
        m_window = 0;
}

bool X11Window::GrabPointer(uint32_t time)
{
    if (!m_display || !m_window || !m_shown)
        return false;
    const int result = XGrabPointer(
        m_display, m_window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
        GrabModeAsync, GrabModeAsync, None, None, time ? Time(time) : CurrentTime);
    m_grabbed = result == GrabSuccess;
    XFlush(m_display);
    return m_grabbed;
}

static_assert(X11Event::kShift == ShiftMask && X11Event::kControl == ControlMask &&
              X11Event::kAlt == Mod1Mask);

unsigned MakeKeyFlags(unsigned keycode, unsigned long keysym, bool down, bool wasDown, bool alt)
{
    // The keys that Windows reports with the extended bit: the second Ctrl and Alt, the
    // navigation block, the arrows and a few keypad and system keys.
    static constexpr unsigned long kExtended[] = {XK_Control_R, XK_Alt_R,    XK_ISO_Level3_Shift,
                                                  XK_Insert,    XK_Delete,   XK_Home,
                                                  XK_End,       XK_Prior,    XK_Next,
                                                  XK_Left,      XK_Up,       XK_Right,
                                                  XK_Down,      XK_Num_Lock, XK_Print,
                                                  XK_KP_Divide, XK_KP_Enter, XK_Super_L,
                                                  XK_Super_R,   XK_Menu};
    unsigned flags = keycode >= 8 ? (keycode - 8) & 0xFFu : 0;
    for (unsigned long k : kExtended)
        if (k == keysym)
            flags |= X11Event::kKeyFlagExtended;
    if (alt)
        flags |= X11Event::kKeyFlagAlt;
    if (wasDown)
        flags |= X11Event::kKeyFlagWasDown;
    if (!down)
        flags |= X11Event::kKeyFlagRelease;
    return flags;
}

void X11Window::TakeFocus()
{
    if (!m_display || !m_window || !m_shown)
        return;
    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    XFlush(m_display);
}

void X11Window::GiveFocusTo(unsigned long window)
{
    if (!m_display || !window)
        return;
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    if (!SyncOk() && window == m_window)
        m_window = 0;
}

unsigned long X11Window::GetInputFocus() const
{
    if (!m_display)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    return focus == PointerRoot ? 0 : static_cast<unsigned long>(focus);
}

void X11Window::SetTextCursor()
{
    if (!m_display || !m_window)
        return;
    const Cursor cursor = XCreateFontCursor(m_display, XC_xterm);
    XDefineCursor(m_display, m_window, cursor);
    XFreeCursor(m_display, cursor); // the window keeps it
    XFlush(m_display);
}

namespace
{
// The X cursor-font shape that stands for an editor cursor resource.
unsigned CursorFontShape(int id)
{
    switch (id)
    {
    case 5000:
        return XC_xterm;
    case 5001:
    case 5002:
    case 5012:
    case 5013:
    case 5014:
        return XC_fleur;
    case 5003:
        return XC_crosshair;
    case 5004:
    case 5009:
        return XC_X_cursor;
    case 5005:
    case 5006:
        return XC_hand1;
    case 5007:
    case 5011:
        return XC_hand2;
    case 5008:
    case 5010:
    case 5025:
        return XC_tcross;
    case 5015:
    case 5016:
        return XC_spraycan;
    case 5017:
    case 5020:
        return XC_sizing;
    case 5018:
        return XC_plus;
    case 5022:
        return XC_sb_h_double_arrow;
    case 5023:
        return XC_sb_v_double_arrow;
    case 5024:
        return XC_sb_right_arrow;
    case 32642:
        return XC_bottom_right_corner;
    case 32643:
        return XC_bottom_left_corner;
    default:
        return XC_left_ptr;
    }
}
} // namespace

void X11Window::SetResourceCursor(int id)
{
    if (!m_display || !m_window || id == m_resourceCursor)
        return;
    m_resourceCursor = id;
    const Cursor cursor = XCreateFontCursor(m_display, CursorFontShape(id));
    XDefineCursor(m_display, m_window, cursor);
    XFreeCursor(m_display, cursor);
    XFlush(m_display);
}

bool X11Window::QueryPointer(int* x, int* y, unsigned* buttons) const
{
    static_assert(kButton1Held == Button1Mask);
    if (!m_display || !m_window)
        return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0;
    unsigned mask = 0;
    const bool same =
        XQueryPointer(m_display, m_window, &root, &child, &rootX, &rootY, x, y, &mask) != 0;
    if (buttons)
        *buttons = mask & (Button1Mask | Button2Mask | Button3Mask);
    return same;
}

void X11Window::UngrabPointer()
{
    if (!m_display || !(m_grabbed || m_keyboardGrabbed))
        return;
    if (m_grabbed)
        XUngrabPointer(m_display, CurrentTime);
    if (m_keyboardGrabbed)
        XUngrabKeyboard(m_display, CurrentTime);
    m_grabbed = false;
    m_keyboardGrabbed = false;
    XFlush(m_display);
}

bool X11Window::GrabKeyboard(uint32_t time)
{
    if (!m_display || !m_window || !m_shown)
        return false;
    const int result = XGrabKeyboard(m_display, m_window, False, GrabModeAsync, GrabModeAsync,
                                     time ? Time(time) : CurrentTime);
    m_keyboardGrabbed = result == GrabSuccess;
    XFlush(m_display);
    return m_keyboardGrabbed;
}

void X11Window::MoveResize(int x, int y, int w, int h)
{
    if (!m_display || !m_window)
        return;
    m_width = w > 0 ? w : 1;
    m_height = h > 0 ? h : 1;
    XMoveResizeWindow(m_display, m_window, x, y, static_cast<unsigned>(m_width),
                      static_cast<unsigned>(m_height));
    if (!SyncOk())
        m_window = 0;
}

bool X11Window::ClientToScreen(int x, int y, int* screenX, int* screenY) const
{
    if (!m_display || !m_window)
        return false;
    Window child = 0;
    int sx = 0, sy = 0;
    if (!XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), x, y, &sx, &sy,
                               &child))
        return false;
    if (screenX)
        *screenX = sx;
    if (screenY)
        *screenY = sy;
    return true;
}

unsigned long X11Window::WindowAtScreenPoint(int x, int y) const
{
    if (!m_display)
        return 0;
    const Window root = DefaultRootWindow(m_display);
    Window at = root;
    // Down the tree: each step asks the server for the child that holds the point.
    for (int depth = 0; depth < 64; ++depth)
    {
        Window child = None;
        int cx = 0, cy = 0;
        if (!XTranslateCoordinates(m_display, root, at, x, y, &cx, &cy, &child) || child == None)
            break;
        at = child;
    }
    TakeError(m_display);
    return at == root ? 0 : at;
}

bool X11Window::SetShapeFromPixels(const uint32_t* pixels, int w, int h, uint32_t clear)
{
    int event = 0, error = 0;
    if (!m_display || !m_window || !pixels || w <= 0 || h <= 0 ||
        !XShapeQueryExtension(m_display, &event, &error))
        return false;
    // One rectangle per run of drawn pixels in a row.
    std::vector<XRectangle> runs;
    for (int y = 0; y < h; ++y)
    {
        const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w;)
        {
            if (row[x] == clear)
            {
                ++x;
                continue;
            }
            const int start = x;
            while (x < w && row[x] != clear)
                ++x;
            runs.push_back(XRectangle{static_cast<short>(start), static_cast<short>(y),
                                      static_cast<unsigned short>(x - start), 1});
        }
    }
    XShapeCombineRectangles(m_display, m_window, ShapeBounding, 0, 0, runs.data(),
                            static_cast<int>(runs.size()), ShapeSet, Unsorted);
    return SetInputTransparent();
}

bool X11Window::SetInputTransparent()
{
    int event = 0, error = 0;
    if (!m_display || !m_window || !XShapeQueryExtension(m_display, &event, &error))
        return false;
    XShapeCombineRectangles(m_display, m_window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    if (!SyncOk())
        m_window = 0;
    return m_window != 0;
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

void X11Window::PutPixels(const uint32_t* pixels, int w, int h, int stride)
{
    PutPixelsAt(pixels, 0, 0, w, h, stride);
}

void X11Window::PutPixelsAt(const uint32_t* pixels, int x, int y, int w, int h, int stride)
{
    if (!m_display || !m_window || !pixels || w <= 0 || h <= 0 || (stride != 0 && stride < w))
        return;
    const size_t rowWords = static_cast<size_t>(stride ? stride : w);
    // What lies outside the window is never shown: the put is cut to the window first, so the
    // shared picture never needs to be larger than the window.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = static_cast<int>(std::min<long>(long(x) + w, m_width));
    const int bottom = static_cast<int>(std::min<long>(long(y) + h, m_height));
    if (right <= left || bottom <= top)
        return;
    pixels += static_cast<size_t>(top - y) * rowWords + static_cast<size_t>(left - x);
    Put(pixels, left, top, right - left, bottom - top, rowWords);
}

void X11Window::DropGc()
{
    if (m_display && m_gc)
        XFreeGC(m_display, m_gc);
    m_gc = nullptr;
}

void X11Window::Put(const uint32_t* pixels, int x0, int y0, int w, int h, size_t rowWords)
{
    const int screen = DefaultScreen(m_display);
    Visual* visual = DefaultVisual(m_display, screen);
    const int depth = DefaultDepth(m_display, screen);
    if (depth < 24 || visual->c_class != TrueColor)
        return; // the editor draws on true-colour screens only
    if (!m_gc)
    {
        // Puts never want exposure events back.
        XGCValues values{};
        values.graphics_exposures = False;
        m_gc = XCreateGC(m_display, m_window, GCGraphicsExposures, &values);
    }
    const int rs = ShiftOf(visual->red_mask), gs = ShiftOf(visual->green_mask),
              bs = ShiftOf(visual->blue_mask);
    const bool sameLayout = rs == 16 && gs == 8 && bs == 0;
    // Same layout as ours: the rows go to the server through shared memory when it can.
    if (sameLayout && PutShared(pixels, x0, y0, w, h, rowWords))
    {
        XFlush(m_display);
        return;
    }
    // Through the connection: Xlib has written the rows out by the time XPutImage returns, so
    // nothing here waits for the server. Our own layout goes straight from the caller's rows.
    const char* data = reinterpret_cast<const char*>(pixels);
    int bytesPerLine = static_cast<int>(rowWords * 4);
    if (!sameLayout)
    {
        m_converted.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (size_t y = 0; y < static_cast<size_t>(h); ++y)
        {
            const uint32_t* row = pixels + y * rowWords;
            uint32_t* out = m_converted.data() + y * static_cast<size_t>(w);
            for (size_t x = 0; x < static_cast<size_t>(w); ++x)
            {
                out[x] = VisualPixel(row[x], rs, gs, bs);
            }
        }
        data = reinterpret_cast<const char*>(m_converted.data());
        bytesPerLine = w * 4;
    }
    // The image only describes the rows; XDestroyImage must not free them.
    XImage* image = XCreateImage(m_display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 const_cast<char*>(data), static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), 32, bytesPerLine);
    if (!image)
        return;
    XPutImage(m_display, m_window, m_gc, image, 0, 0, x0, y0, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    image->data = nullptr;
    XDestroyImage(image);
    XFlush(m_display);
}

bool X11Window::PlaceSharedPut(int w, int h, int* x, int* y)
{
    SharedFrame& f = *m_shared;
    if (w > f.width || h > f.height)
        return false;
    if (f.nextX + w > f.width)
    {
        f.nextX = 0;
        f.shelfTop = f.shelfBottom;
    }
    if (f.shelfTop + h > f.height)
    {
        // A new round over the whole image: the server must have read every put of the last.
        // The connection tells without asking when something it read came after the newest
        // put; else one round trip. The server has then handled every put, or refused one
        // whose window went away meanwhile.
        if (f.lastPut && LastKnownRequestProcessed(m_display) < f.lastPut)
            XSync(m_display, False);
        f.lastPut = 0;
        f.nextX = f.shelfTop = f.shelfBottom = 0;
    }
    *x = f.nextX;
    *y = f.shelfTop;
    f.nextX += w;
    f.shelfBottom = std::max(f.shelfBottom, f.shelfTop + h);
    return true;
}

void X11Window::DropSharedFrame()
{
    if (!m_shared)
        return;
    if (m_display && m_shared->image)
    {
        XShmDetach(m_display, &m_shared->info);
        XSync(m_display, False);
        TakeError(m_display);
    }
    if (m_shared->image)
    {
        m_shared->image->data = nullptr; // the segment is ours to detach, not Xlib's to free
        XDestroyImage(m_shared->image);
    }
    if (m_shared->info.shmaddr)
        shmdt(m_shared->info.shmaddr);
    m_shared.reset();
}

bool X11Window::PutShared(const uint32_t* pixels, int x0, int y0, int w, int h, size_t rowWords)
{
    if (m_sharedRefused)
        return false;
    // The picture follows the window's size; a put never reaches past the window.
    if (!m_shared || m_shared->width != m_width || m_shared->height != m_height)
    {
        DropSharedFrame();
        int major = 0, minor = 0;
        Bool pixmaps = False;
        if (!XShmQueryVersion(m_display, &major, &minor, &pixmaps))
        {
            m_sharedRefused = true;
            return false;
        }
        const int screen = DefaultScreen(m_display);
        auto frame = std::make_unique<SharedFrame>();
        frame->width = m_width;
        frame->height = m_height;
        frame->image = XShmCreateImage(
            m_display, DefaultVisual(m_display, screen),
            static_cast<unsigned>(DefaultDepth(m_display, screen)), ZPixmap, nullptr, &frame->info,
            static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
        if (!frame->image || frame->image->bits_per_pixel != 32)
        {
            if (frame->image)
                XDestroyImage(frame->image);
            m_sharedRefused = true;
            return false;
        }
        const size_t bytes = static_cast<size_t>(frame->image->bytes_per_line) * size_t(m_height);
        frame->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* address = frame->info.shmid >= 0 ? shmat(frame->info.shmid, nullptr, 0) : nullptr;
        if (address == reinterpret_cast<void*>(-1))
            address = nullptr;
        frame->info.shmaddr = static_cast<char*>(address);
        frame->image->data = frame->info.shmaddr;
        // The server only reads the segment.
        frame->info.readOnly = True;
        bool attached = address && XShmAttach(m_display, &frame->info);
        XSync(m_display, False);
        attached = TakeError(m_display) == 0 && attached;
        if (frame->info.shmid >= 0)
            shmctl(frame->info.shmid, IPC_RMID, nullptr); // gone once both sides detach
        m_shared = std::move(frame);
        if (!attached)
        {
            // A server on another machine, or one that refuses: through the connection.
            m_shared->image->data = nullptr;
            XDestroyImage(m_shared->image);
            m_shared->image = nullptr;
            DropSharedFrame();
            m_sharedRefused = true;
            return false;
        }
    }
    int sx = 0, sy = 0;
    if (!PlaceSharedPut(w, h, &sx, &sy))
        return false;
    XImage* image = m_shared->image;
    const size_t line = static_cast<size_t>(image->bytes_per_line);
    char* to = image->data + static_cast<size_t>(sy) * line + static_cast<size_t>(sx) * 4;
    for (size_t y = 0; y < static_cast<size_t>(h); ++y)
        std::memcpy(to + y * line, pixels + y * rowWords, static_cast<size_t>(w) * 4);
    m_shared->lastPut = NextRequest(m_display);
    // From the put's place in the image (the source offset) to its place in the window. No
    // completion event: the server's answers to later requests tell that it has read the put.
    XShmPutImage(m_display, m_window, m_gc, image, sx, sy, x0, y0, static_cast<unsigned>(w),
                 static_cast<unsigned>(h), False);
    return true;
}

namespace
{
// Waits for an event of the type for the window, or until the deadline; other events stay
// queued for the window's own loop.
bool WaitForEvent(Display* display, Window window, int type, XEvent* e,
                  std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        if (XCheckTypedWindowEvent(display, window, type, e))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

// Reads and deletes the property; false when it is not there or not 8-bit data.
bool TakeProperty(Display* display, Window window, Atom property, std::vector<uint8_t>* out,
                  Atom* type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, long(X11Window::kMaxClipboardBytes / 4),
                           True, AnyPropertyType, &actual, &format, &count, &after,
                           &data) != Success)
        return false;
    *type = actual;
    const bool ok =
        actual != None && (format == 8 || actual == XInternAtom(display, "INCR", False));
    if (ok && format == 8 && after == 0)
        out->insert(out->end(), data, data + count);
    if (data)
        XFree(data);
    return ok && after == 0;
}
} // namespace

bool X11Window::ReadClipboard(const char* target, std::vector<uint8_t>* bytes, int timeoutMs)
{
    bytes->clear();
    if (!m_display || !m_window)
        return false;
    Display* d = m_display;
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom wanted = XInternAtom(d, target, False);
    const Atom property = XInternAtom(d, "KESTRUNE_CLIPBOARD", False);
    const Atom incr = XInternAtom(d, "INCR", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const Window owner = XGetSelectionOwner(d, clipboard);
    if (owner == None)
        return false;
    if (ReadOwnClipboard(owner, target, bytes))
        return true;
    // Property changes are heard from the start, so no increment can pass unseen.
    XWindowAttributes attributes;
    XGetWindowAttributes(d, m_window, &attributes);
    XSelectInput(d, m_window, attributes.your_event_mask | PropertyChangeMask);
    XDeleteProperty(d, m_window, property);
    XConvertSelection(d, clipboard, wanted, property, m_window, CurrentTime);
    XFlush(d);
    XEvent e;
    Atom type = None;
    bool done = false;
    if (WaitForEvent(d, m_window, SelectionNotify, &e, deadline) && e.xselection.property != None &&
        TakeProperty(d, m_window, property, bytes, &type))
        done = type != incr;
    // In increments: each new value of the property is the next piece, an empty one the end.
    const bool incremental = !done && type == incr;
    if (incremental)
        bytes->clear();
    XFlush(d);
    while (incremental && !done && WaitForEvent(d, m_window, PropertyNotify, &e, deadline))
    {
        if (e.xproperty.atom != property || e.xproperty.state != PropertyNewValue)
            continue;
        const size_t before = bytes->size();
        if (!TakeProperty(d, m_window, property, bytes, &type) ||
            bytes->size() > kMaxClipboardBytes)
            break;
        done = bytes->size() == before;
        XFlush(d);
    }
    XSelectInput(d, m_window, attributes.your_event_mask);
    if (!done)
        bytes->clear();
    return done && !bytes->empty();
}

void X11Window::HandOverPointerGrab()
{
    UngrabPointer();
    // A button press's own grab holds the pointer too (the one a press on the window makes
    // without asking): it goes as well, and before the other window asks for the pointer on
    // its own connection.
    if (m_display)
    {
        XUngrabPointer(m_display, CurrentTime);
        XSync(m_display, False);
    }
    m_captureHandedOver = true;
}

void X11Window::PollEvents(const std::function<void(const X11Event&)>& handler)
{
    if (!m_display)
        return;
    if (m_captureHandedOver)
    {
        m_captureHandedOver = false;
        handler(X11Event{X11Event::kCaptureLost});
    }
    while (XPending(m_display) > 0)
    {
        XEvent e;
        XNextEvent(m_display, &e);
        if (HandleClipboardEvent(&e) || !m_window || e.xany.window != m_window)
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
            out.time = static_cast<uint32_t>(e.xbutton.time);
            m_lastEventTime = out.time;
            out.modifiers = e.xbutton.state & (ShiftMask | ControlMask);
            if (e.type == ButtonPress)
                ProcessKeyStateTable().PressButton(out.button);
            else
                ProcessKeyStateTable().ReleaseButton(out.button);
            break;
        case MotionNotify:
            out.kind = X11Event::kMotion;
            out.x = e.xmotion.x;
            out.y = e.xmotion.y;
            out.time = static_cast<uint32_t>(e.xmotion.time);
            m_lastEventTime = out.time;
            break;
        case LeaveNotify:
            // Into a window of our own inside this one is no leave.
            if (e.xcrossing.detail == NotifyInferior)
                continue;
            out.kind = X11Event::kLeave;
            out.x = e.xcrossing.x;
            out.y = e.xcrossing.y;
            out.time = static_cast<uint32_t>(e.xcrossing.time);
            break;
        case Expose:
            if (e.xexpose.count != 0)
                continue;
            out.kind = X11Event::kExpose;
            break;
        case DestroyNotify:
            m_window = 0; // destroyed by the host with its own window
            m_grabbed = false;
            m_keyboardGrabbed = false;
            m_shown = false;
            out.kind = X11Event::kDestroyed;
            break;
        case ConfigureNotify:
            if (e.xconfigure.width == m_width && e.xconfigure.height == m_height)
                continue;
            m_width = e.xconfigure.width;
            m_height = e.xconfigure.height;
            out.kind = X11Event::kResized;
            out.x = m_width;
            out.y = m_height;
            break;
        case UnmapNotify:
            // An unmapped window loses its grabs in the server; ours are forgotten too.
            m_grabbed = false;
            m_keyboardGrabbed = false;
            out.kind = X11Event::kUnmapped;
            break;
        case FocusIn:
        case FocusOut:
            // Only the focus itself: the pointer's window hears of focus changes elsewhere too.
            if (e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyInferior)
                continue;
            out.kind = e.type == FocusIn ? X11Event::kFocusIn : X11Event::kFocusOut;
            m_hasFocus = out.kind == X11Event::kFocusIn;
            if (m_hasFocus)
                ProcessKeyStateTable().FocusEntered(m_window);
            else
            {
                m_keysDown = {};
                ProcessKeyStateTable().FocusLeft(m_window);
                if (m_focusOutCallback)
                    m_focusOutCallback();
            }
            break;
        case KeyPress:
        case KeyRelease:
            out.kind = X11Event::kKey;
            out.keysym = XLookupKeysym(&e.xkey, 0);
            out.down = e.type == KeyPress;
            out.x = e.xkey.x;
            out.y = e.xkey.y;
            out.time = static_cast<uint32_t>(e.xkey.time);
            m_lastEventTime = out.time;
            out.modifiers = e.xkey.state & (ShiftMask | ControlMask | Mod1Mask);
            // Latin-1 bytes in the C locale, which Windows-1252 agrees with from 0xA0 up.
            if (out.down)
                XLookupString(&e.xkey, out.text, sizeof out.text - 1, nullptr, nullptr);
            out.keycode = e.xkey.keycode & 0xFFu;
            out.virtualKey = VirtualKeyOfKeysym(static_cast<uint32_t>(out.keysym));
            {
                uint64_t& word = m_keysDown[out.keycode / 64];
                const uint64_t bit = uint64_t(1) << (out.keycode % 64);
                const bool wasDown = (word & bit) != 0;
                out.repeat = out.down && wasDown;
                word = out.down ? (word | bit) : (word & ~bit);
                out.keyFlags = MakeKeyFlags(out.keycode, out.keysym, out.down, wasDown || !out.down,
                                            (e.xkey.state & Mod1Mask) != 0);
            }
            if (out.keysym != NoSymbol)
            {
                if (out.down)
                    ProcessKeyStateTable().Press(static_cast<uint32_t>(out.keysym));
                else
                    ProcessKeyStateTable().Release(static_cast<uint32_t>(out.keysym));
                if (m_keyCallback)
                    m_keyCallback(out.keysym, out.down);
            }
            break;
        case ClientMessage:
            if (e.xclient.format != 32 ||
                static_cast<unsigned long>(e.xclient.data.l[0]) != m_deleteAtom)
                continue;
            out.kind = X11Event::kCloseRequest;
            break;
        default:
            continue;
        }
        handler(out);
    }
}

} // namespace kestrune
