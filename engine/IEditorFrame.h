// The frame window that hosts an editor window (the standalone application's main window):
// what front-panel components ask of it. The editor window holds a pointer to its frame (not
// owned; whoever makes the frame sets and clears it) and the engine reaches it through its
// editor window (ISchematicWnd::GetFrame). Without a frame nothing is asked: the plugin's
// editor window sits in the host's window, which answers no such request. Tests hand in a
// recording fake.
#pragma once

#include <cstdint>

class IEditorFrame
{
  public:
    // The request codes: 5 full screen, 6 to 14 the zoom levels 0 to 8.
    static constexpr int32_t kFullScreenRequest = 5;
    static constexpr int32_t kZoomLevel0Request = 6;
    static constexpr int32_t kMaxZoomLevel = 8;
    // The engine's request to fit the window to the exported module's GUI (run mode 1).
    static constexpr int32_t kResizeToModuleGuiRequest = 40513;

    virtual ~IEditorFrame() = default;
    // Handles one request before it returns (on the thread that delivers the trigger).
    virtual void OnFrameRequest(int32_t code) = 0;
    // Asks the application to close; the frame closes later, on its own loop.
    virtual void PostCloseRequest() = 0;
    // A key the editor window saw go down or up (its own X keysym), on the UI loop.
    virtual void OnEditorKey(unsigned long keysym, bool down)
    {
        (void)keysym;
        (void)down;
    }
};
