#include "plugin/ApplicationWindow.h"

#include "editor/CSchematicWnd.h"
#include "engine/CSynth.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Win1252.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <string>

namespace
{
// The screen's size in pixels; false without an X server.
bool ScreenSize(int* w, int* h)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    *w = DisplayWidth(display, DefaultScreen(display));
    *h = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
    return true;
}
} // namespace

ApplicationWindow::ApplicationWindow(std::function<void()> quit) : m_quit(std::move(quit)) {}

ApplicationWindow::~ApplicationWindow()
{
    Close();
}

bool ApplicationWindow::Open(CSynth* engine, CInstCustom* module,
                             const ApplicationWindowOptions& options)
{
    kestrune::UiLock lock;
    m_engine = engine;
    m_module = module;
    m_options = options;
    int w = std::max(options.width, 1), h = std::max(options.height, 1);
    m_isFullScreen = options.fullScreen && ScreenSize(&w, &h);
    m_frame = std::make_unique<kestrune::X11Window>();
    const std::string title = kestrune::Win1252ToUtf8(options.title.Str());
    if (!m_frame->CreateTopLevel(w, h, title.c_str()))
    {
        m_frame.reset();
        return false;
    }
    // Before the window shows: the window manager reads the class when it maps the window.
    if (!options.wmClass.empty())
        m_frame->SetClass(options.wmClass.c_str(), options.wmClass.c_str());
    m_frame->SetIcon(options.icon);
    m_frame->SetBackgroundColour(options.background);
    m_frame->Show();
    m_editor = std::make_unique<CSchematicWnd>();
    m_editor->SetFrame(this);
    ShowModulePanel(*m_editor, engine, module);
    engine->SetEditorWindow(m_editor.get());
    SetClientSize(w, h);
    m_editor->StartEngineTimer();
    m_timer = kestrune::UiLoop().SetTimer(0, 10, [this](uint32_t, uint32_t) { Tick(); });
    return true;
}

void ApplicationWindow::ShowModulePanel(CSchematicWnd& editor, CSynth* engine, CInstCustom* module)
{
    editor.SetEngine(engine);
    editor.m_bEditSchematic = false;
    editor.m_bEditPanel = false;
    CInstCustom* root = engine->GetRootModule();
    const Gdiplus::RectF gui = module->GetGuiRect();
    root->m_scrollX = (static_cast<float>(module->m_x) + gui.X) * root->m_zoom;
    root->m_scrollY = (static_cast<float>(module->m_y) + gui.Y) * root->m_zoom;
}

void ApplicationWindow::PanelSize(CSynth* engine, CInstCustom* module, int* w, int* h)
{
    const float zoom = engine->GetRootModule()->m_zoom;
    const Gdiplus::RectF gui = module->GetGuiRect();
    *w = std::max(0, static_cast<int>(gui.Width * zoom));
    *h = std::max(0, static_cast<int>(gui.Height * zoom));
}

void ApplicationWindow::Close()
{
    kestrune::UiLock lock;
    *m_alive = false;
    if (m_timer)
        kestrune::UiLoop().KillTimer(m_timer);
    m_timer = 0;
    if (m_editor)
    {
        m_editor->KillEngineTimer();
        if (m_engine)
            m_engine->SetEditorWindow(nullptr);
        m_editor->SetFrame(nullptr);
        m_editor.reset();
    }
    if (m_frame)
        m_frame->Destroy();
    m_frame.reset();
}

void ApplicationWindow::SetClientSize(int w, int h)
{
    if (!m_frame || !m_editor)
        return;
    if (w != m_frame->GetWidth() || h != m_frame->GetHeight())
        m_frame->Resize(w, h);
    m_clientW = w;
    m_clientH = h;
    // The editor window takes the new size with a system window made again at it; around a
    // smaller module GUI it paints the application's background colour.
    m_editor->DestroySystemWindow();
    m_editor->CreateEx(m_frame->GetId(), 0, 0, w, h);
    m_editor->m_bRenderPending = true;
    m_editor->Redraw();
}

void ApplicationWindow::ResizeToModuleGui()
{
    if (!m_engine || !m_module || m_isFullScreen)
        return;
    int w = 0, h = 0;
    PanelSize(m_engine, m_module, &w, &h);
    SetClientSize(std::max(1, w), std::max(1, h));
}

void ApplicationWindow::Tick()
{
    if (m_frame)
        m_frame->PollEvents([this](const kestrune::X11Event& e) { HandleFrameEvent(e); });
}

void ApplicationWindow::HandleFrameEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    switch (e.kind)
    {
    case X11Event::kCloseRequest:
    case X11Event::kDestroyed:
        Quit();
        break;
    case X11Event::kResized:
        if (e.x != m_clientW || e.y != m_clientH)
            SetClientSize(e.x, e.y);
        break;
    case X11Event::kKey:
        OnEditorKey(e.keysym, e.down);
        break;
    default:
        break;
    }
}

void ApplicationWindow::OnEditorKey(unsigned long keysym, bool down)
{
    if (down && keysym == kestrune::X11Window::kKeysymEscape && m_options.escapeQuits)
        Quit();
}

void ApplicationWindow::OnFrameRequest(int32_t code)
{
    // Requests come on the thread that delivers the trigger; the windows belong to the loop.
    std::weak_ptr<bool> alive = m_alive;
    kestrune::UiLoop().Post(
        [this, alive, code]
        {
            if (auto a = alive.lock(); !a || !*a)
                return;
            if (code == kResizeToModuleGuiRequest)
                ResizeToModuleGui();
            else if (code == kFullScreenRequest)
            {
                int w = 0, h = 0;
                if (m_isFullScreen)
                {
                    m_isFullScreen = false;
                    ResizeToModuleGui();
                }
                else if (ScreenSize(&w, &h))
                {
                    m_isFullScreen = true;
                    SetClientSize(w, h);
                }
            }
        });
}

void ApplicationWindow::PostCloseRequest()
{
    std::weak_ptr<bool> alive = m_alive;
    kestrune::UiLoop().Post(
        [this, alive]
        {
            if (auto a = alive.lock(); a && *a)
                Quit();
        });
}

void ApplicationWindow::Quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    if (m_quit)
        m_quit();
}
