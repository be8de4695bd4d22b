// The test's side of the X server that shows a panel: its own connection, windows to host a
// plugin's editor in, pixels read back in panel units, and the pointer and keyboard driven
// through xdotool (the XTEST extension), as a user's would.
#pragma once

// Before Xlib, whose macros (None, Bool) clash with names in it.
#include <gtest/gtest.h>

#include "platform/process/ChildProcess.h"
#include "platform/vst/VstHost.h"
#include "tests/panels/PanelLayout.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/support/XWindowPixels.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace panels
{
// The panel's exports, made once for the test program: its plugin (panel.so), its
// application (PanelLook) and the same full screen (full/PanelLook). They come from the program
// tests/panels/export builds, in a process of its own: the module's Ruby component starts an
// interpreter there. A process holds one interpreter, which the plugin's copy of the library
// starts when a test loads it; the tests of one program share the one plugin file, so its one
// copy serves them all. Empty (with a failure) when the export failed.
inline const std::filesystem::path& PanelExports()
{
    static utilstest::TempFolder dir;
    static const bool made = []
    {
        const kestrune::ChildProcessResult r =
            kestrune::RunChildProcess(KESTRUNE_PANEL_EXPORT, {dir.Path().string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.exitCode == 0;
    }();
    static const std::filesystem::path none;
    return made ? dir.Path() : none;
}

class PanelScreen
{
  public:
    PanelScreen() = default;
    ~PanelScreen()
    {
        if (!m_display)
            return;
        for (Window w : m_own)
            XDestroyWindow(m_display, w);
        XCloseDisplay(m_display);
    }
    PanelScreen(const PanelScreen&) = delete;
    PanelScreen& operator=(const PanelScreen&) = delete;

    // A mapped top-level window at (0, 0), white, as a host's editor frame.
    unsigned long TopLevel(unsigned w, unsigned h)
    {
        Display* display = Open();
        Window window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w, h, 0, 0, 0xFFFFFF);
        XMapWindow(m_display, window);
        XSync(m_display, False);
        m_own.push_back(window);
        return window;
    }

    std::vector<unsigned long> Children(unsigned long window)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        std::vector<unsigned long> out;
        XSync(Open(), False);
        if (XQueryTree(m_display, window, &root, &parent, &children, &n))
        {
            out.assign(children, children + n);
            XFree(children);
        }
        return out;
    }
    bool HasChild(unsigned long window) { return !Children(window).empty(); }
    bool WaitForChild(unsigned long window)
    {
        return WaitFor([&] { return HasChild(window); });
    }
    // The window's one child once it has one (up to ten seconds), else 0.
    unsigned long OnlyChild(unsigned long window)
    {
        std::vector<unsigned long> children;
        WaitFor([&] { return (children = Children(window)).size() == 1; });
        return children.size() == 1 ? children[0] : 0;
    }
    // The top-level window of that name, once it shows (up to ten seconds), else 0.
    unsigned long WaitForNamedWindow(const std::string& name)
    {
        unsigned long id = 0;
        WaitFor(
            [&]
            {
                const std::string out = kestrune::RunChildProcess(
                                            "xdotool", {"search", "--onlyvisible", "--name", name})
                                            .output;
                id = std::strtoul(out.c_str(), nullptr, 10);
                return id != 0;
            });
        return id;
    }

    std::vector<uint32_t> Pixels(unsigned long window, int w, int h)
    {
        return testx::ReadWindowPixels(Open(), window, w, h);
    }
    // The colour the window shows at the panel point (window pixel = point x zoom).
    uint32_t PanelPixel(unsigned long window, float x, float y)
    {
        const std::vector<uint32_t> one = Pixels1(window, PixelOf(x), PixelOf(y));
        return one.empty() ? 0 : one[0];
    }
    bool WaitForPanelPixel(unsigned long window, const PanelPoint& p)
    {
        return WaitFor([&] { return PanelPixel(window, p.x, p.y) == p.colour; });
    }

    void MoveTo(unsigned long window, const PanelPoint& p)
    {
        Tool({"mousemove", "--window", std::to_string(window), std::to_string(PixelOf(p.x)),
              std::to_string(PixelOf(p.y))});
    }
    void Click(unsigned long window, const PanelPoint& p)
    {
        MoveTo(window, p);
        Tool({"click", "1"});
    }
    void Type(const std::string& text) { Tool({"type", "--delay", "30", text}); }
    void Key(const std::string& key) { Tool({"key", key}); }
    void CloseWindow(unsigned long window) { Tool({"windowclose", std::to_string(window)}); }

    // The cursor the server shows now, as XFixes reads it back: its size, hot spot and pixels.
    struct CursorPicture
    {
        int width = 0, height = 0, xhot = 0, yhot = 0;
        std::vector<unsigned long> pixels;
        bool operator==(const CursorPicture&) const = default;
    };
    CursorPicture ShownCursor()
    {
        CursorPicture out;
        XFixesCursorImage* image = XFixesGetCursorImage(Open());
        if (!image)
            return out;
        out = {image->width, image->height, image->xhot, image->yhot,
               std::vector<unsigned long>(image->pixels,
                                          image->pixels + size_t(image->width) * image->height)};
        XFree(image);
        return out;
    }
    // The server's own picture of a cursor-font shape (XC_...): shown over a window of the
    // test's that carries it.
    CursorPicture FontCursor(unsigned shape)
    {
        Display* display = Open();
        const Window window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 440, 20, 20, 0, 0, 0);
        const Cursor cursor = XCreateFontCursor(display, shape);
        XDefineCursor(display, window, cursor);
        XMapWindow(display, window);
        XSync(display, False);
        CursorPicture picture;
        Tool({"mousemove", "610", "450"});
        WaitFor([&]
                { return !(picture = ShownCursor()).pixels.empty() && QueryPointerOver(window); });
        picture = ShownCursor();
        XDestroyWindow(display, window);
        XFreeCursor(display, cursor);
        XSync(display, False);
        return picture;
    }
    // A mapped window of that name (a tooltip's), up to ten seconds.
    bool WaitForWindowNamed(const std::string& name)
    {
        return WaitFor(
            [&]
            {
                return !kestrune::RunChildProcess(
                            "xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"})
                            .output.empty();
            });
    }

    // The plugin's editor opened in a host window of the test's, as a host opens it; the
    // editor's window once the panel shows, else 0.
    unsigned long OpenPluginPanel(kestrune::VstPlugin& plugin)
    {
        const unsigned long host = TopLevel(200, 150);
        if (plugin.Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(host)) != 1)
            return 0;
        const unsigned long editor = OnlyChild(host);
        return editor && WaitForPanelPixel(editor, kControls[0]) ? editor : 0;
    }
    // The started application's panel window once the panel shows (its top-level window in
    // *window), else 0.
    unsigned long WaitForApplicationPanel(unsigned long* window)
    {
        *window = WaitForNamedWindow("PanelLook");
        const unsigned long panel = *window ? OnlyChild(*window) : 0;
        return panel && WaitForPanelPixel(panel, kControls[0]) ? panel : 0;
    }
    // Closes the application's window: true when the application then ends with status 0.
    bool CloseApplication(SpawnedProcess& process, unsigned long window)
    {
        CloseWindow(window);
        int exitCode = -2;
        return process.WaitExit(&exitCode) && exitCode == 0;
    }

    // Polls the condition for up to ten seconds.
    template <class Condition> static bool WaitFor(Condition condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    Display* Open()
    {
        if (!m_display)
        {
            // A window that went (or a read outside one) is an answer here, not the end of
            // the test program.
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            m_display = XOpenDisplay(nullptr);
        }
        return m_display;
    }

  private:
    bool QueryPointerOver(Window window)
    {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rx, &ry, &wx, &wy,
                      &mask);
        return child == window;
    }
    static int PixelOf(float units) { return static_cast<int>(std::floor(units * kZoom)); }
    std::vector<uint32_t> Pixels1(unsigned long window, int x, int y)
    {
        std::vector<uint32_t> out;
        XImage* image = XGetImage(Open(), window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return out;
        out.push_back(0xFF000000u | uint32_t(XGetPixel(image, 0, 0) & 0xFFFFFF));
        XDestroyImage(image);
        return out;
    }
    static std::string Tool(const std::vector<std::string>& args)
    {
        const kestrune::ChildProcessResult r = kestrune::RunChildProcess("xdotool", args);
        EXPECT_EQ(r.exitCode, 0) << "xdotool " << args.front() << ": " << r.output;
        return r.output;
    }

    Display* m_display = nullptr;
    std::vector<Window> m_own;
};
} // namespace panels
