// A schematic window under the X server for the tests that drive it with xdotool: a host's
// top-level window at the screen's origin, an engine, and the editor window shown as the host
// window's child at its origin, the engine's editor window. A rig fills the viewed module,
// then calls Show; RestPointer waits for the first paint and leaves the pointer at a point.
#pragma once

#include "editor/CSchematicWnd.h"
#include "engine/CSynth.h"
#include "platform/runloop/RunLoop.h"
#include "schematic/CInstCustom.h"
#include "tests/editor_host/XInputSupport.h"

// GoogleTest first: Xlib's macros (None, Bool, Status) would break its templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace xwindow
{
// A top-level window of its own connection at the screen's origin, mapped, white.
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
        if (window)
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

struct SchematicWindowRig
{
    SchematicWindowRig(unsigned hostWidth, unsigned hostHeight) : host(hostWidth, hostHeight) {}
    ~SchematicWindowRig()
    {
        kestrune::UiLock ui;
        engine.SetEditorWindow(nullptr);
        window.reset();
    }
    SchematicWindowRig(const SchematicWindowRig&) = delete;
    SchematicWindowRig& operator=(const SchematicWindowRig&) = delete;

    // Opens the window (w x h) and starts its timer; `edits` false shows the panel as the
    // plugin does, with nothing of the schematic edited. Called under the UI lock.
    void Show(int w, int h, bool edits = true)
    {
        window = std::make_unique<CSchematicWnd>();
        if (!edits)
            window->m_bEditSchematic = window->m_bEditPanel = false;
        window->SetEngine(&engine);
        engine.SetEditorWindow(window.get());
        opened = window->CreateEx(host.window, 0, 0, w, h);
        window->StartEngineTimer();
        window->Redraw();
    }

    // The window is open and painted, and the pointer rests at (x, y).
    bool RestPointer(int x, int y)
    {
        if (!opened || !xinput::WaitFor([&] { return window->GetPaintCount() > 0; }) ||
            !xinput::Xdotool({"mousemove", std::to_string(x), std::to_string(y)}))
            return false;
        xinput::Settle();
        return true;
    }

    HostWindow host;
    bool opened = false;
    CSynth engine;
    CInstCustom* root = engine.GetRootModule();
    std::unique_ptr<CSchematicWnd> window;
};
} // namespace xwindow
