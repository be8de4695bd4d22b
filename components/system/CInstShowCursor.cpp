// The cursor component (see CInstShowCursor.h).
#include "components/system/CInstShowCursor.h"

#include "engine/CInstInput.h"
#include "platform/x11/X11Desktop.h"
#include "resources/StringResources.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace
{
// The few X11 and XFixes calls needed, looked up once; without a display they do nothing.
struct X11Cursor
{
    using OpenDisplay = void* (*)(const char*);
    using Window = unsigned long;
    using DefaultRoot = Window (*)(void*);
    using Flush = int (*)(void*);
    using CursorCall = void (*)(void*, Window);
    using QueryPointer = int (*)(void*, Window, Window*, Window*, int*, int*, int*, int*,
                                 unsigned*);
    using WarpPointer = int (*)(void*, Window, Window, int, int, unsigned, unsigned, int, int);

    // A null display marks the whole struct as unusable. The functions below test it before using
    // any of the pointers.
    void* display = nullptr;
    Window root = 0;
    Flush flush = nullptr;
    CursorCall hide = nullptr;
    CursorCall show = nullptr;
    QueryPointer query = nullptr;
    WarpPointer warp = nullptr;

    static X11Cursor& Get()
    {
        // Loaded on first use and kept, also when loading failed, so a missing display is not
        // tried again.
        static X11Cursor x = Load();
        return x;
    }

    static X11Cursor Load()
    {
        X11Cursor x;
        // The libraries are looked up at run time, so the program also starts where they are not
        // installed. They stay open because the function pointers lead into them.
        void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* xfixes = ::dlopen("libXfixes.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!xlib || !xfixes)
            return x;
        auto open = reinterpret_cast<OpenDisplay>(::dlsym(xlib, "XOpenDisplay"));
        auto root = reinterpret_cast<DefaultRoot>(::dlsym(xlib, "XDefaultRootWindow"));
        x.flush = reinterpret_cast<Flush>(::dlsym(xlib, "XFlush"));
        x.query = reinterpret_cast<QueryPointer>(::dlsym(xlib, "XQueryPointer"));
        x.warp = reinterpret_cast<WarpPointer>(::dlsym(xlib, "XWarpPointer"));
        x.hide = reinterpret_cast<CursorCall>(::dlsym(xfixes, "XFixesHideCursor"));
        x.show = reinterpret_cast<CursorCall>(::dlsym(xfixes, "XFixesShowCursor"));
        // All or nothing: one missing function gives an empty struct, so a set display implies
        // that every pointer is usable.
        if (!open || !root || !x.flush || !x.query || !x.warp || !x.hide || !x.show)
            return X11Cursor{};
        x.display = open(nullptr);
        if (x.display)
            x.root = root(x.display);
        return x;
    }
};

// Serialises the one shared X connection, including its first load.
std::mutex g_xMutex;

void X11Show(bool visible)
{
    std::lock_guard lock(g_xMutex);
    X11Cursor& x = X11Cursor::Get();
    if (!x.display)
        return;
    (visible ? x.show : x.hide)(x.display, x.root);
    // Xlib buffers requests; without the flush the change could stay unsent until some later call.
    x.flush(x.display);
}

bool X11GetPosition(int& px, int& py)
{
    std::lock_guard lock(g_xMutex);
    X11Cursor& x = X11Cursor::Get();
    if (!x.display)
        return false;
    X11Cursor::Window rootReturn = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    // The position is in root window coordinates; the window-relative one is dropped. The query
    // waits for the server's answer, so no flush is needed. It returns 0 when the pointer is on
    // another screen.
    return x.query(x.display, x.root, &rootReturn, &child, &px, &py, &wx, &wy, &mask) != 0;
}

void X11SetPosition(int px, int py)
{
    std::lock_guard lock(g_xMutex);
    X11Cursor& x = X11Cursor::Get();
    if (!x.display)
        return;
    // Source window 0 moves the pointer wherever it is now, and the root as target makes px and py
    // root coordinates.
    x.warp(x.display, 0, x.root, 0, 0, 0, 0, px, py);
    x.flush(x.display);
}

bool X11WorkArea(unsigned long window, int32_t area[4])
{
    kestrune::DesktopRect r;
    if (!kestrune::GetDesktopWorkArea(window, &r))
        return false;
    area[0] = r.left;
    area[1] = r.top;
    area[2] = r.right;
    area[3] = r.bottom;
    return true;
}

constexpr CInstShowCursor::CursorBackend kX11Backend{&X11Show, &X11GetPosition, &X11SetPosition,
                                                     &X11WorkArea};
std::atomic<const CInstShowCursor::CursorBackend*> g_backend{&kX11Backend};
// Shared by all cursor components, so a hide by one is seen by the others. It is separate from
// g_displayCount, which CursorHide objects change as well.
std::atomic<bool> g_shown{true};

// The display count and the restores so far, under one mutex; the desktop is told inside it,
// so two threads never tell it in the wrong order.
std::mutex g_countMutex;
// The cursor is shown while this is 0 or more, so the first hide, from 0 to -1, takes effect.
int g_displayCount = 0;
// Raised by each RestoreCursorDisplay; a CursorHide compares it to learn whether its hide has
// already been undone.
uint32_t g_generation = 0;
} // namespace

void CInstShowCursor::SetBackend(const CursorBackend* backend)
{
    // Only the pointer is kept, so the backend must live as long as it is set. Null brings back
    // the X11 one.
    g_backend.store(backend ? backend : &kX11Backend);
}

const CInstShowCursor::CursorBackend* CInstShowCursor::DesktopBackend()
{
    return &kX11Backend;
}

bool CInstShowCursor::IsCursorShown()
{
    return g_shown.load();
}

CInstShowCursor::CInstShowCursor(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    g_shown.store(true);
}

CString CInstShowCursor::GetName()
{
    return LoadResourceString(25358);
}
CString CInstShowCursor::GetHelp()
{
    return LoadResourceString(25357);
}

void CInstShowCursor::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 0)
        return;
    CInstInput* showIn = GetInput(0);
    const bool show = showIn && showIn->R2L_GetBoolean(NewStamp());
    if (!showIn || showIn->GetLinkCount() == 0)
    {
        // With nothing linked to input 0, a cursor hidden earlier comes back. The exchange returns
        // the old flag, so the count is raised once for that hide and not again on later triggers.
        if (!g_shown.exchange(true))
            cursordisplay::ShowCursor(true);
        return;
    }
    if (show)
    {
        // A repeated show must not raise the count, or a later single hide would no longer bring
        // it below 0.
        if (g_shown.load())
            return;
        // Moved back before it is shown, so the cursor does not appear in one place and then jump.
        if (m_restore)
            cursordisplay::SetCursorPos(m_savedX, m_savedY);
        cursordisplay::ShowCursor(true);
        g_shown.store(true);
        m_restore = false;
        return;
    }
    // A repeated hide stops here; it would lower the count twice and replace the saved position
    // with one taken while hidden.
    if (!g_shown.load())
        return;
    CInstInput* restoreIn = GetInput(1);
    m_restore = restoreIn && restoreIn->R2L_GetBoolean(NewStamp());
    if (m_restore)
    {
        int px = 0, py = 0;
        if (cursordisplay::GetCursorPos(px, py))
        {
            m_savedX = px;
            m_savedY = py;
        }
    }
    cursordisplay::ShowCursor(false);
    g_shown.store(false);
}

namespace cursordisplay
{
namespace
{
// With g_countMutex held.
int ChangeCount(bool show)
{
    // The backend is told only when the count crosses between -1 and 0. Two hides and two shows
    // run 0, -1, -2, -1, 0: the first step hides, the last shows, and the two between are silent.
    const bool wasShown = g_displayCount >= 0;
    g_displayCount += show ? 1 : -1;
    const bool isShown = g_displayCount >= 0;
    if (wasShown != isShown)
        g_backend.load()->show(isShown);
    return g_displayCount;
}
} // namespace

int ShowCursor(bool show)
{
    std::lock_guard lock(g_countMutex);
    return ChangeCount(show);
}

int GetDisplayCount()
{
    std::lock_guard lock(g_countMutex);
    return g_displayCount;
}

void RestoreCursorDisplay()
{
    std::lock_guard lock(g_countMutex);
    // Outstanding CursorHide objects now hold an old generation, so their later Show leaves the
    // count alone.
    ++g_generation;
    // The cursor component's flag says shown again, so its next hide is a hide.
    g_shown.store(true);
    // Taken before the reset, because the backend needs a call only if the cursor was hidden. A
    // count above 0 also falls back to 0, silently.
    const bool wasShown = g_displayCount >= 0;
    g_displayCount = 0;
    if (!wasShown)
        g_backend.load()->show(true);
}

bool GetCursorPos(int& x, int& y)
{
    return g_backend.load()->getPosition(x, y);
}

void SetCursorPos(int x, int y)
{
    g_backend.load()->setPosition(x, y);
}

WorkArea GetMonitorWorkArea(unsigned long window)
{
    // Loaded once, so the test and the call use the same backend even if SetBackend runs in
    // between. workArea may be null; the other three functions are called without a test and must
    // be set.
    const CInstShowCursor::CursorBackend* backend = g_backend.load();
    int32_t r[4] = {0, 0, 0, 0};
    if (!backend->workArea || !backend->workArea(window, r))
        return WorkArea{};
    return WorkArea{r[0], r[1], r[2], r[3]};
}

void CursorHide::Hide()
{
    // One object accounts for at most one step of the count, however often Hide is called.
    if (m_hidden)
        return;
    std::lock_guard lock(g_countMutex);
    // Recorded under the same lock as the count change, so no restore can fall between the two.
    m_generation = g_generation;
    m_hidden = true;
    ChangeCount(false);
}

void CursorHide::Show()
{
    if (!m_hidden)
        return;
    m_hidden = false;
    std::lock_guard lock(g_countMutex);
    // Hidden in generation 0, the count is -1; a restore makes it 0 and the generation 1. Raising
    // it here as well would give 1, and the next hide would then have no effect.
    if (m_generation == g_generation)
        ChangeCount(true);
}

bool CursorHide::IsHidden() const
{
    return m_hidden;
}
} // namespace cursordisplay
