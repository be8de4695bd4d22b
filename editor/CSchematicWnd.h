// CSchematicWnd: the window that shows an engine's schematic. Today it is the least the
// plugin's editor host needs: it shows and runs the viewed module's inside (in the plugin, the
// exported module's front panel) in an X11 child window, with editing switched off, and
// drives the engine's user-interface side with two timers on the UI loop: 100 every 20 ms
// polls the engine state's timer callbacks, 101 every 10 ms reads the window's X events,
// delivers the due triggers (which flush the queued redraws into this window) and reports a
// stream-code crash. Redraw requests only mark the window dirty; the 10 ms tick paints once
// for all of them, so requests merge and every paint runs on the UI loop, never on the thread
// that asked (the audio thread queues them).
//
// The window keeps its object across the host's close and open: only the X11 window is made
// again. Mouse buttons, moves and the wheel reach the module whose body is under the pointer
// as schematic mouse events (points in the viewed module's grid units), translated by the
// mouse senders' shared code (components/gui/MouseEventSender.h): the module that took a
// press is the capture item, the mouse capture is a pointer grab from the press to its
// release (SetCapture), and a left release ends with the engine's release of every capture.
// When the window gets
// the keyboard focus, its engine becomes the owner of the audio devices
// (HandAudioDevicesToFocusedEngine).
//
// Its first construction installs the process's key table (the keys our windows saw) as the
// key state of Ruby scripts and of value drags, and as the editor's modifier keys
// (schematic/ModifierKeys.h). It holds a pointer to its frame window (not
// owned), which the front panel's window requests go to.
//
// The schematic editor replaces this window without changing the host's side.
#pragma once

#include "components/gui/MouseEventSender.h"
#include "components/gui/PopupMenuTracking.h"
#include "editor/UndoStack.h"
#include "engine/ISchematicControlParent.h"
#include "engine/ISchematicWnd.h"
#include "gui/OffscreenBuffer.h"

#include <cstdint>
#include <memory>
#include <thread>

class CSynth;
class CInstCustom;

namespace kestrune
{
class X11Window;
struct X11Event;
} // namespace kestrune

class CSchematicWnd : public ISchematicWnd,
                      public ISchematicControlParent,
                      private MouseEventSender::IWindow
{
  public:
    static constexpr uint32_t kTimerCallbacksTimer = 100; // every 20 ms
    static constexpr uint32_t kEngineTimer = 101;         // every 10 ms

    CSchematicWnd();
    ~CSchematicWnd() override;
    CSchematicWnd(const CSchematicWnd&) = delete;
    CSchematicWnd& operator=(const CSchematicWnd&) = delete;

    // Binds the window's view to the engine (its viewed module is what the window shows).
    void SetEngine(CSynth* engine);
    // The frame window that hosts this window (the standalone application's), or null.
    void SetFrame(IEditorFrame* frame) { m_frame = frame; }
    CSynth* GetEngine() const { return m_engine; }

    // Makes the system window: an X11 child of `parent` at (x, y) of w x h pixels, visible.
    // False when it could not be made (no X server, no such parent); the object stays.
    bool CreateEx(unsigned long parent, int x, int y, int w, int h);
    void DestroySystemWindow();
    bool HasSystemWindow() const;
    unsigned long GetSystemWindowId() const;
    // Hidden and taken out of the host's window (ShowWindow(SW_HIDE), SetParent(none)).
    void HideAndDetach();

    // Both clear: the panel runs but cannot be edited.
    bool m_editEnabled = true;
    bool m_layoutEditEnabled = true;
    // Set by the host and the redraw paths, cleared by the paint.
    bool m_repaintPending = false;

    // Recreates the back buffer at the window's size and paints the schematic into it.
    void RenderBackBuffer();
    // Paints what is dirty and shows it; runs on the 10 ms tick.
    void Paint();

    void StartEngineTimer();
    void KillEngineTimer();
    bool HasEngineTimer() const { return m_engineTimer != 0; }

    // ---- what the engine asks (ISchematicWnd) ----
    bool IsVisible() override;
    void Redraw() override;
    void RedrawItem(CInst* item) override;
    void RedrawItemRect(CInst* item, const PixelRect& rect) override;
    void RedrawItemConnectors(CInst* item, bool flag) override;
    void Invalidate() override;
    void SetCapture() override;
    void ReleaseCapture() override;
    void RefreshNavigator(int mode) override;
    // Nothing is ever selected here (editing is off): an empty rectangle.
    Gdiplus::RectF GetSelectionClientRect() override;
    // The window paints whole frames: the rectangle's paint is the whole window's, now.
    void RedrawRect(const Gdiplus::RectF& rect) override;
    PixelRect GetClientRect() override;
    bool ReadClipboardImage(std::vector<uint8_t>* bytes) override;
    IEditorFrame* GetFrame() override { return m_frame; }
    // Pushed on the undo stack (which executes it); the window repaints.
    void PushStateChange(CInst* item, std::unique_ptr<CStateData> oldState,
                         std::unique_ptr<CStateData> newState) override;
    // A code editor's edit ended: a change of its state (text, line flags or top line) is
    // pushed as one undoable change under the engine lock, no change records nothing. Then
    // the click that ended the edit is replayed as a left press where the pointer is, or, when
    // the notice asks for none, the window repaints.
    void OnCodeEditorClosed(std::unique_ptr<CodeEditorCloseNotification> notice) override;

    // The end of an edit box's edit: a changed text becomes an action on the undo stack (which
    // executes it); an edit that a click outside ended has that click replayed here at the
    // pointer, once the editor is gone. Tab would move the selection to the next linked
    // component, but nothing is ever selected in this window.
    void OnEditChangeNotification(const EditChangeNotification& notice) override;
    // ---- the control parent of the panel's native controls (ISchematicControlParent) ----
    // The window is its engine's control parent while it shows it. A menu is kept with a
    // copy and shown from the next 10 ms tick (components/gui/PopupMenuTracking.h); the mouse
    // capture goes first. True when the menu will show (the system window exists).
    bool TrackPopupMenu(ITrackPopupMenu* target, const Gdiplus::PointF& clientPoint,
                        CPopupMenu* menu) override;
    kestrune::X11Window* GetWnd() override { return m_window.get(); }
    bool HasPendingMenu() const { return m_menu.HasPending(); }

    // The window's undo stack; cleared when the engine changes.
    CUndoStack& GetUndoStack() { return m_undo; }

    // ---- what tests look at ----
    int GetPaintCount() const { return m_paintCount; }
    // The thread of the last paint and of the last redraw request the engine made.
    std::thread::id GetLastPaintThread() const { return m_lastPaintThread; }
    std::thread::id GetLastRequestThread() const { return m_lastRequestThread; }
    const OffscreenBuffer& GetBackBuffer() const { return m_back; }
    // Handles one event of the system window (the tick reads them; tests may hand one in).
    void HandleEvent(const kestrune::X11Event& event);
    // The system window, for its key and focus callbacks.
    kestrune::X11Window& GetSystemWindow() { return *m_window; }
    bool HasMouseCapture() const;

  private:
    void OnEngineTick();
    void MarkDirty();
    CInstCustom* ModuleAt(float gx, float gy);
    // What the mouse sender asks (window pixels; the viewed module's grid units go to the
    // module).
    CInst* ItemAt(int x, int y) override;
    bool IsLiveItem(CInst* item) override;
    void SendToItem(CInst* item, int kind, int x, int y, float wheel) override;
    void AfterLeftRelease() override;
    bool KeepsCaptureAfterRightUp() override;

    CSynth* m_engine = nullptr;
    IEditorFrame* m_frame = nullptr;
    std::unique_ptr<kestrune::X11Window> m_window;
    PendingPopupMenu m_menu;
    OffscreenBuffer m_back;
    bool m_backValid = false;
    uint32_t m_engineTimer = 0;   // the UI loop's id of timer 101
    uint32_t m_callbackTimer = 0; // the UI loop's id of timer 100
    MouseEventSender m_mouse;
    CUndoStack m_undo;
    // Cleared by the destructor: what the window posted to the UI loop checks it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    void ReplayClickAtPointer();
    // Replays it on the UI loop, after the editor that sent the notice has gone.
    void ReplayClickLater();
    int m_paintCount = 0;
    std::thread::id m_lastPaintThread;
    std::thread::id m_lastRequestThread;
};
