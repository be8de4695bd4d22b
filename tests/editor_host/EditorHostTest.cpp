// The editor in a host's window under Xvfb: the schematic window as an X11 child showing a
// front panel (a screenshot of it), a click that reaches the module GUI's mouse routing, the
// keyboard focus that makes the window's engine the audio devices' owner, redraw requests
// from an audio thread flushed on the UI loop; and the real plugin, exported by the kestrune
// tool and loaded through its entry: effEditGetRect at zoom 1.5, the child window effEditOpen
// makes (xwininfo -tree), open/close/open with one window, and a host that destroys its window
// before closing the editor; and a process that ran the plugin's editor ends normally.
#include "editor/CSchematicWnd.h"
#include "engine/CSynth.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"
#include "platform/vst/VstHost.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "tests/drawing/DrawingSupport.h"
#include "tests/editor_host/XInputSupport.h"
#include "tests/support/SchematicWindowRig.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/support/XWindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <regex>
#include <thread>
#include <unistd.h>

using namespace Gdiplus;

namespace
{
constexpr ARGB kPanelColour = 0xFF2060C0;

// The host's side of the X server: a connection and a top-level window to put editors in.
struct HostWindow : xwindow::HostWindow
{
    explicit HostWindow(int w = 500, int h = 400) : xwindow::HostWindow(unsigned(w), unsigned(h)) {}
    void DestroyWindow()
    {
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
    }
    std::vector<Window> Children() const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        XSync(display, False);
        if (XQueryTree(display, window, &root, &parent, &children, &n))
        {
            out.assign(children, children + n);
            XFree(children);
        }
        return out;
    }
    // The window's pixels as 0xFFRRGGBB words.
    std::vector<ARGB> Screenshot(Window w, int width, int height) const
    {
        return testx::ReadWindowPixels(display, w, width, height);
    }
    void Click(Window w, int x, int y, unsigned button = 1)
    {
        for (int type : {ButtonPress, ButtonRelease})
        {
            XEvent e{};
            e.xbutton.type = type;
            e.xbutton.display = display;
            e.xbutton.window = w;
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.button = button;
            e.xbutton.same_screen = True;
            XSendEvent(display, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                       &e);
        }
        XSync(display, False);
    }
};

using xinput::WaitFor;

// An engine whose root (zoom 1.5) holds a module at (10, 4) with a front panel (1, 1, 60, 40)
// and a fill over the whole panel, scrolled so that the panel's corner is the window's origin.
struct PanelEngine
{
    PanelEngine()
    {
        kestrune::UiLock ui;
        root->m_zoom = 1.5f;
        module = modeltest::Place(root, new CInstCustom(&engine, root, 10, 4));
        gui = static_cast<CInstModuleGui*>(
            modeltest::Place(module, CreateComponent(module, 1191, &engine, 0, 0)));
        fill = modeltest::Place(module,
                                new drawtest::PanelFill(module, RectF(0, 0, 60, 40), kPanelColour));
        module->LinkOutputToInput(gui, fill, 0, 0);
        gui->m_moduleWidth = 64;
        gui->m_moduleHeight = 42;
        gui->SetBodyRect(RectF(1, 1, 60, 40), false);
        gui->SetViewRect(true, RectF(0, 0, 60, 40));
        root->m_scrollX = (10 + 1) * 1.5f;
        root->m_scrollY = (4 + 1) * 1.5f;
    }
    ~PanelEngine()
    {
        kestrune::UiLock ui;
        window.reset();
    }
    void Open(Window parent)
    {
        kestrune::UiLock ui;
        window = std::make_unique<CSchematicWnd>();
        // The panel as the plugin shows it: nothing of the schematic is edited.
        window->m_bEditSchematic = window->m_bEditPanel = false;
        window->SetEngine(&engine);
        engine.SetEditorWindow(window.get());
        ASSERT_TRUE(window->CreateEx(parent, 0, 0, 90, 60));
        window->StartEngineTimer();
        window->Redraw();
    }
    CSynth engine;
    CInstCustom* root = engine.GetRootModule();
    CInstCustom* module = nullptr;
    CInstModuleGui* gui = nullptr;
    drawtest::PanelFill* fill = nullptr;
    std::unique_ptr<CSchematicWnd> window;
};

std::thread::id UiLoopThread()
{
    std::thread::id id;
    std::atomic<bool> done{false};
    kestrune::UiLoop().Post(
        [&]
        {
            id = std::this_thread::get_id();
            done = true;
        });
    while (!done)
        std::this_thread::yield();
    return id;
}
} // namespace

TEST(EditorWindowTest, ShowsTheFrontPanelInAChildWindow)
{
    HostWindow host;
    ASSERT_NE(host.display, nullptr);
    PanelEngine p;
    p.Open(host.window);
    ASSERT_TRUE(WaitFor([&] { return p.window->GetPaintCount() > 0; }));
    const std::vector<Window> children = host.Children();
    ASSERT_EQ(children.size(), 1u);
    std::vector<ARGB> shot;
    const bool shown = WaitFor(
        [&]
        {
            shot = host.Screenshot(children[0], 90, 60);
            return !shot.empty() && shot[size_t(30 * 90 + 45)] == kPanelColour;
        });
    ASSERT_TRUE(shown) << std::hex << (shot.empty() ? 0u : shot[size_t(30 * 90 + 45)]) << " "
                       << (shot.empty() ? 0u : shot[0]) << " paints " << std::dec
                       << p.window->GetPaintCount() << " back "
                       << (p.window->GetBackBuffer().GetBitmap()
                               ? p.window->GetBackBuffer().GetBitmap()->PremultipliedWords()[2745]
                               : 0u);
    // The panel fills the whole 90 x 60 window (60 x 40 grid units at zoom 1.5); only the
    // outermost pixels share their area with the antialiased edge.
    int panel = 0;
    for (int y = 1; y < 59; ++y)
        for (int x = 1; x < 89; ++x)
            panel += shot[size_t(y * 90 + x)] == kPanelColour;
    EXPECT_EQ(panel, 88 * 58);
}

TEST(EditorWindowTest, AClickReachesTheModuleGuisMouseRouting)
{
    HostWindow host;
    ASSERT_NE(host.display, nullptr);
    PanelEngine p;
    p.Open(host.window);
    ASSERT_TRUE(WaitFor([&] { return p.window->GetPaintCount() > 0; }));
    const Window child = host.Children().at(0);
    host.Click(child, 30, 15);
    ASSERT_TRUE(WaitFor([&] { return p.fill->events.size() >= 2; }));
    kestrune::UiLock ui;
    EXPECT_EQ(p.fill->events[0].kind, kMouseLeftDown);
    EXPECT_EQ(p.fill->events[1].kind, kMouseLeftUp);
    // Pixel (30, 15) at zoom 1.5 is panel point (20, 10).
    EXPECT_FLOAT_EQ(p.fill->events[0].x, 20);
    EXPECT_FLOAT_EQ(p.fill->events[0].y, 10);
}

TEST(EditorWindowTest, TheKeyboardFocusHandsTheAudioDevicesToTheWindowsEngine)
{
    HostWindow host;
    ASSERT_NE(host.display, nullptr);
    PanelEngine p;
    p.Open(host.window);
    ASSERT_TRUE(WaitFor([&] { return p.window->GetPaintCount() > 0; }));
    XSetInputFocus(host.display, host.Children().at(0), RevertToParent, CurrentTime);
    XSync(host.display, False);
    EXPECT_TRUE(
        WaitFor([&] { return GetAsioOwner() == &p.engine && GetDirectSoundOwner() == &p.engine; }));
}

TEST(EditorWindowTest, RedrawsFromTheAudioThreadAreMergedAndPaintedOnTheUiLoop)
{
    HostWindow host;
    PanelEngine p;
    p.Open(host.window);
    ASSERT_TRUE(
        WaitFor([&] { return p.window->GetPaintCount() > 0 && !p.window->m_bRenderPending; }));
    const std::thread::id loop = UiLoopThread();
    int before = 0;
    {
        kestrune::UiLock ui;
        before = p.window->GetPaintCount();
    }
    // The audio thread only queues: it never takes the UI lock and never paints.
    std::thread::id audio;
    std::thread block(
        [&]
        {
            audio = std::this_thread::get_id();
            for (int i = 0; i < 100; ++i)
                p.engine.QueueRedraw(p.module, RectF(float(i % 7), 1, 3, 3), true);
        });
    block.join();
    ASSERT_TRUE(WaitFor([&] { return p.window->GetPaintCount() > before; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kestrune::UiLock ui;
    // A hundred requests, merged into the queue and flushed by one or two ticks.
    EXPECT_LE(p.window->GetPaintCount() - before, 2);
    EXPECT_EQ(p.window->GetLastPaintThread(), loop);
    EXPECT_EQ(p.window->GetLastRequestThread(), loop);
    EXPECT_NE(p.window->GetLastPaintThread(), audio);
}

// ---- the real plugin ----

namespace
{
struct PluginEditorTest : testing::Test
{
    // A module file whose front panel is 300 x 200 grid units at zoom 1.5, exported.
    std::string ExportPanelPlugin()
    {
        // The tool exports at the root's zoom, the settings' "Default Zoom": 1.5 here.
        testenv::ScopedSettingsEnv settings;
        std::filesystem::create_directories(settings.StoreFolder());
        testenv::WriteFile(settings.UserStoreFile(),
                           "KESTRUNE-REGISTRY 1\n[Software\\Ostrevane\\Kestrune]\n"
                           "Default Zoom=binary:000000000000F83F\nEND\n");
        const std::string moduleFile = dir / "panel.module";
        {
            kestrune::UiLock ui;
            CInstCustom module(nullptr, nullptr, 0, 0);
            module.m_zoom = 1.5f;
            auto* gui = static_cast<CInstModuleGui*>(
                modeltest::Place(&module, CreateComponent(&module, 1191, nullptr, 0, 0)));
            gui->m_moduleWidth = 304;
            gui->m_moduleHeight = 202;
            gui->SetBodyRect(RectF(1, 1, 300, 200), false);
            EXPECT_TRUE(SaveModuleFile(&module, moduleFile.c_str(), false));
        }
        const std::string out = dir / "panel.so";
        const auto r = kestrune::RunChildProcess(
            KESTRUNE_TOOL, {"export", moduleFile, "-o", out, "--template", KESTRUNE_PLUGIN_LIBRARY,
                            "--id", "KtPn", "--name", "Panel"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return out;
    }
    // The children xwininfo lists for the window, as "id widthxheight".
    static std::vector<std::string> XwininfoChildren(Window w)
    {
        const auto r = kestrune::RunChildProcess(
            "xwininfo", {"-tree", "-id", std::to_string(static_cast<unsigned long>(w))});
        std::vector<std::string> out;
        const std::regex child(R"((0x[0-9a-f]+) \(has no name\): \(\)\s+(\d+x\d+)\+)");
        for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), child);
             it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str() + " " + (*it)[2].str());
        return out;
    }
    utilstest::TempFolder dir;
};
} // namespace

TEST_F(PluginEditorTest, EditorRectOpenCloseAndAHostThatGoesFirst)
{
    kestrune::VstPlugin plugin(ExportPanelPlugin());
    AEffect* effect = plugin.GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect->flags & effFlagsHasEditor, 0);

    ERect* rect = nullptr;
    ASSERT_EQ(plugin.Dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 300);
    EXPECT_EQ(rect->right, 450);

    HostWindow host(600, 400);
    ASSERT_NE(host.display, nullptr);
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(host.window));
    ASSERT_EQ(plugin.Dispatch(effEditOpen, 0, 0, parent), 1);
    std::vector<std::string> children = XwininfoChildren(host.window);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_NE(children[0].find(" 450x300"), std::string::npos) << children[0];

    // Close hides the window and takes it out of the host's; open makes it again: one child.
    plugin.Dispatch(effEditClose);
    EXPECT_TRUE(XwininfoChildren(host.window).empty());
    ASSERT_EQ(plugin.Dispatch(effEditOpen, 0, 0, parent), 1);
    children = XwininfoChildren(host.window);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_NE(children[0].find(" 450x300"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));

    // The host destroys its window (and ours with it) before it closes the editor.
    host.DestroyWindow();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    plugin.Dispatch(effEditClose);
    HostWindow second(600, 400);
    void* parent2 = reinterpret_cast<void*>(static_cast<uintptr_t>(second.window));
    ASSERT_EQ(plugin.Dispatch(effEditOpen, 0, 0, parent2), 1);
    EXPECT_EQ(XwininfoChildren(second.window).size(), 1u);
    plugin.Dispatch(effEditClose);
}

// The plugin library stays mapped until the process ends, so its unload hook runs with the
// loader's finalisers, after the exit handlers destroyed its static objects: stopping the UI
// loop then must find no destroyed object. The plugin test runs in a child process of its
// own (this program again), which must exit by itself, with status 0, in good time.
TEST(EditorHostExitTest, AProcessThatRanThePluginsEditorExitsNormally)
{
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    kestrune::ChildProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
        self, {"--gtest_filter=PluginEditorTest.EditorRectOpenCloseAndAHostThatGoesFirst"},
        options);
    ASSERT_EQ(r.outcome, kestrune::ChildOutcome::Exited) << "signal " << r.signal << "\n"
                                                         << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
}
