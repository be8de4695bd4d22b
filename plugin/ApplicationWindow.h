// The exported application's window: a top-level window titled with the application's name,
// of the header's size (the screen's when it starts full screen), with the exported icon and
// a WM_CLASS a launcher file can name, holding an editor window in
// run mode 1 (edit flags clear) that shows the exported module's front panel and takes the
// mouse and keys. It is the editor window's frame: the front panel's requests to resize to the
// module GUI, to go full screen and to close come here. Closing the window (the window
// manager's close) ends the application; Escape ends it only when the header's option says
// so. Everything runs on the UI loop; Close may be called from the main thread.
#pragma once

#include "engine/IEditorFrame.h"
#include "platform/mfc/CString.h"
#include "platform/x11/WindowIcon.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CSynth;
class CInstCustom;
class CSchematicWnd;

namespace kestrune
{
class X11Window;
struct X11Event;
} // namespace kestrune

struct ApplicationWindowOptions
{
    CString title;
    int width = 0;
    int height = 0;
    bool fullScreen = false;
    bool escapeQuits = false;
    // The frame's own colour (0xRRGGBB), the application's background: what shows before
    // the panel's first paint and while it is made again at a new size.
    uint32_t background = 0xFFFFFF;
    // The window's icon pictures (none: no icon) and its WM_CLASS name and class.
    std::vector<kestrune::WindowIcon> icon;
    std::string wmClass;
};

class ApplicationWindow : public IEditorFrame
{
  public:
    // `quit` is called once, on the UI loop, when the application is to end.
    explicit ApplicationWindow(std::function<void()> quit);
    ~ApplicationWindow() override;
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    // Makes and shows the window for the engine's exported module; false without an X server.
    bool Open(CSynth* engine, CInstCustom* module, const ApplicationWindowOptions& options);
    // Destroys both windows (under the UI lock).
    void Close();

    void OnFrameRequest(int32_t code) override;
    void PostCloseRequest() override;
    void OnEditorKey(unsigned long keysym, bool down) override;

    // The view of the exported module's front panel in an editor window (edit flags clear,
    // scrolled to the module GUI's corner), and the GUI's size in pixels at the root zoom
    // (0 x 0 without a GUI); a headless render of the panel uses the same two.
    static void ShowModulePanel(CSchematicWnd& editor, CSynth* engine, CInstCustom* module);
    static void PanelSize(CSynth* engine, CInstCustom* module, int* w, int* h);

    // Handles one event of the top-level window (the 10 ms tick reads them).
    void HandleFrameEvent(const kestrune::X11Event& event);
    CSchematicWnd* GetEditorWindow() const { return m_editor.get(); }
    kestrune::X11Window* GetFrameWindow() const { return m_frame.get(); }

  private:
    void Tick();
    // Sizes both windows (client pixels) and shows the panel again.
    void SetClientSize(int w, int h);
    void ResizeToModuleGui();
    void Quit();

    CSynth* m_engine = nullptr;
    CInstCustom* m_module = nullptr;
    ApplicationWindowOptions m_options;
    std::function<void()> m_quit;
    bool m_quitting = false;
    bool m_isFullScreen = false;
    int m_clientW = 0, m_clientH = 0; // the frame's client size last set
    std::unique_ptr<kestrune::X11Window> m_frame;
    std::unique_ptr<CSchematicWnd> m_editor;
    uint32_t m_timer = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
