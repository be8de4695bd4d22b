// The cursor component (see CInstShowCursor.h).
#include "components/system/CInstShowCursor.h"

#include "engine/CInstInput.h"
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

    void* display = nullptr;
    Window root = 0;
    Flush flush = nullptr;
    CursorCall hide = nullptr;
    CursorCall show = nullptr;
    QueryPointer query = nullptr;
    WarpPointer warp = nullptr;

    static X11Cursor& Get()
    {
        static X11Cursor x = Load();
        return x;
    }

    static X11Cursor Load()
    {
        X11Cursor x;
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
        if (!open || !root || !x.flush || !x.query || !x.warp || !x.hide || !x.show)
            return X11Cursor{};
        x.display = open(nullptr);
        if (x.display)
            x.root = root(x.display);
        return x;
    }
};

std::mutex g_xMutex;

void X11Show(bool visible)
{
    std::lock_guard lock(g_xMutex);
    X11Cursor& x = X11Cursor::Get();
    if (!x.display)
        return;
    (visible ? x.show : x.hide)(x.display, x.root);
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
    return x.query(x.display, x.root, &rootReturn, &child, &px, &py, &wx, &wy, &mask) != 0;
}

void X11SetPosition(int px, int py)
{
    std::lock_guard lock(g_xMutex);
    X11Cursor& x = X11Cursor::Get();
    if (!x.display)
        return;
    x.warp(x.display, 0, x.root, 0, 0, 0, 0, px, py);
    x.flush(x.display);
}

constexpr CInstShowCursor::CursorBackend kX11Backend{&X11Show, &X11GetPosition, &X11SetPosition};
std::atomic<const CInstShowCursor::CursorBackend*> g_backend{&kX11Backend};
std::atomic<bool> g_shown{true};
} // namespace

void CInstShowCursor::SetBackend(const CursorBackend* backend)
{
    g_backend.store(backend ? backend : &kX11Backend);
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
    const CursorBackend* backend = g_backend.load();
    CInstInput* showIn = GetInput(0);
    const bool show = showIn && showIn->R2L_GetBoolean(NewStamp());
    if (!showIn || showIn->GetLinkCount() == 0)
    {
        if (!g_shown.exchange(true))
            backend->show(true);
        return;
    }
    if (show)
    {
        if (g_shown.load())
            return;
        if (m_restore)
            backend->setPosition(m_savedX, m_savedY);
        backend->show(true);
        g_shown.store(true);
        m_restore = false;
        return;
    }
    if (!g_shown.load())
        return;
    CInstInput* restoreIn = GetInput(1);
    m_restore = restoreIn && restoreIn->R2L_GetBoolean(NewStamp());
    if (m_restore)
    {
        int px = 0, py = 0;
        if (backend->getPosition(px, py))
        {
            m_savedX = px;
            m_savedY = py;
        }
    }
    backend->show(false);
    g_shown.store(false);
}
