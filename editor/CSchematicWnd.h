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
// The same window is the schematic editor (run mode 0, both edit flags set): it owns the view
// model (CSchematicModifier), the undo stack and the panel edit area, turns keys into edits,
// navigation and view changes and hands every key it does not swallow to the engine
// (CSchematicWndKeys.cpp), and pushes every edit through PushAction, which tells the owner
// before and after (CSchematicWndPush.cpp). Drags run in CSchematicWndMouse.cpp. With both
// edit flags clear (the plugin, the exported application) it only runs the front panel.
//
// Timers: 101 (10 ms) and 100 (20 ms) run for the window's life; 5 (100 ms, the stream-code
// crash check) only in run mode 0 or above 4, and only in the current window (the one that
// last took the focus). The destructor frees the undo stack and clears the current-window
// pointer in every run mode.
#pragma once

#include "components/gui/MouseEventSender.h"
#include "components/gui/PopupMenuTracking.h"
#include "editor/CSchematicModifier.h"
#include "editor/CToolTip.h"
#include "editor/ISchematicViewWindow.h"
#include "editor/PanelEditArea.h"
#include "editor/ToolboxModel.h"
#include "editor/UndoStack.h"
#include "engine/ISchematicControlParent.h"
#include "engine/ISchematicWnd.h"
#include "gui/OffscreenBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CSynth;
class CInstCustom;
class DragImage;
class ToolboxModel;
class CInPlaceEdit;
class CLabelEdit;
class CPopupMenu;
class ConnectorPopupHost;
class WindowMenuReceiver;
struct ClientSize;

namespace kestrune
{
class X11Window;
struct X11Event;
} // namespace kestrune

// Who hears of the window's edits (the window's owner): code 0 just before an edit is
// pushed, 1 after it, 3 when the window lost the focus in run mode 1.
class ISchematicWndOwner
{
  public:
    virtual ~ISchematicWndOwner() = default;
    virtual void OnSchematicNotify(int code) = 0;
    // The host window's own notifications in run modes 3 and 4: the window's message number
    // (kNotifyShowThisPanel, kNotifyViewReset) with its value.
    virtual void OnSchematicHostNotify(int /*message*/, int /*value*/) {}
    // The two status texts of the top-level window's status bar (the prompt, the tip).
    virtual void OnSchematicStatusText(const CString& /*prompt*/, const CString& /*tip*/) {}
};

// A ring around a connector: the hovered one, or the one a link being drawn would join.
struct HoverRing
{
    bool visible = false;
    Gdiplus::RectF rect; // client pixels
};

// The component a Ctrl-drop at a link's loose end makes for a connector type (the table of
// the drop preview); 0 for none.
int GetDropCreationCode(int connectorType);

class CSchematicWnd : public ISchematicWnd,
                      public ISchematicControlParent,
                      public ISchematicViewWindow,
                      public IToolboxEditor,
                      private MouseEventSender::IWindow
{
  public:
    static constexpr uint32_t kTimerCallbacksTimer = 100; // every 20 ms
    static constexpr uint32_t kEngineTimer = 101;         // every 10 ms
    static constexpr uint32_t kCrashCheckTimer = 5;       // every 100 ms
    // The one-shot link timers (m_idLinkTimer holds one at a time): 1 the auto-complete
    // delay, 2 the proposal blink (50 ms, five times), 3 the accept, 6 the hovered link's
    // pulse (100 ms).
    static constexpr int kLinkTimerDelay = 1;
    static constexpr int kLinkTimerBlink = 2;
    static constexpr int kLinkTimerAccept = 3;
    static constexpr int kLinkTimerPulse = 6;

    // Cursor resources the window chooses (0 is the arrow).
    static constexpr int kCursorArrow = 0;
    static constexpr int kCursorIBeam = 5000;
    static constexpr int kCursorMoveSquare = 5001;
    static constexpr int kCursorMoveHeld = 5002;
    static constexpr int kCursorCross = 5003;
    static constexpr int kCursorRefused = 5004;
    static constexpr int kCursorClosedHand = 5005;
    static constexpr int kCursorOpenHand = 5006;
    static constexpr int kCursorLinkFree = 5008;
    static constexpr int kCursorLinkRefused = 5009;
    static constexpr int kCursorLinkTarget = 5010;
    static constexpr int kCursorMove = 5012;
    static constexpr int kCursorMoveArrow = 5014;
    static constexpr int kCursorGrip = 5020;
    static constexpr int kCursorStraighten = 5024;
    static constexpr int kCursorLinkDrop = 5025;
    static constexpr int kCursorSizeNWSE = 32642;
    static constexpr int kCursorSizeNESW = 32643;

    // Notification codes to the owner.
    static constexpr int kNotifyBeforePush = 0;
    static constexpr int kNotifyAfterPush = 1;
    static constexpr int kNotifyFocusLost = 3;
    // Messages of OnSchematicHostNotify.
    static constexpr int kNotifyShowThisPanel = 100100;
    static constexpr int kNotifyViewReset = 100200;

    // The drag modes (m_dragMode).
    enum DragMode
    {
        kDragNone = 0,
        kDragPan = 1,
        kDragMove = 2,
        kDragLink = 3,
        kDragBendPoint = 4,
        kDragBand = 5,
        kDragResize = 6,
        kDragPanelBand = 7,
        kDragPanelAreaEdge = 8,
        kDragGuiItemResize = 9,
        kDragGuiMove = 10,
    };

    // The key that switches the computer keyboard as MIDI input on and off (Shift+Ctrl+K).
    static constexpr int kToggleKeyboardMidiKey = 'K';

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
    // The client area's new size: the back buffer takes it (WM_SIZE).
    void OnSize(int w, int h);

    void SetOwner(ISchematicWndOwner* owner) { m_owner = owner; }

    // Both clear: the panel runs but cannot be edited.
    bool m_bEditSchematic = true;
    bool m_bEditPanel = true;
    // Pushed actions are deleted without being applied.
    bool m_bIgnoreActions = false;
    // Set by the host and the redraw paths, cleared by the paint.
    bool m_bRenderPending = false;
    int m_dragMode = kDragNone;

    CSchematicModifier& GetModifier() { return m_modifier; }
    CPanelEditArea& GetPanelEditArea() { return m_panelEditArea; }
    // The window that last took the keyboard focus, or null.
    static CSchematicWnd* GetCurrentWindow();
    bool HasCrashCheckTimer() const { return m_crashCheckTimer != 0; }
    // What taking the focus does to the timers and the current window (WM_SETFOCUS, step 3).
    void OnSetFocus();
    // Losing the focus: the component that holds the press hears the release, panning ends,
    // link proposals (unless an action button is hovered) and the moved items are dropped.
    void OnKillFocus();
    // The pointer grab went elsewhere while the window has no focus: the component that holds
    // the press hears the release.
    void OnCaptureChanged();
    // The engine's kinds list to the toolbox (its components still in the schematic), or none.
    void GiveKindsToToolbox(bool show);

    // ---- edits (CSchematicWndPush.cpp) ----
    // The only way an edit reaches the undo stack: notifies 0, pushes it (with its copies for
    // the synchronised modules), refreshes the engine, notifies 1. Null does nothing.
    void PushAction(std::unique_ptr<CAction> action);
    // Takes back the newest pushed action (redo: applies the newest taken back again) with the
    // same engine refresh a push makes, so streams and wireless names follow; false when there
    // is none.
    bool StepUndo(bool redo);
    // False, unless schematic editing is on.
    bool CanEditSchematic() const { return m_bEditSchematic; }
    // The module action of action-bar button `index`; false when refused or unhandled.
    bool RunModuleAction(int index);
    // Creates a primitive (t > 0), a Ruby edit (-7, -51) or a module output (t < -2000) at a
    // point of the schematic and pushes it; none when nothing was made.
    CSchematicItem CreateItemAt(Gdiplus::PointF schematicPoint, int typeId, float zoom);
    CSchematicItem CreateItemOfType(Gdiplus::PointF schematicPoint, int typeId);
    // The component type a creation code makes (0: none here), and the type of its first
    // connector when the code sets one (a module output's, else 0).
    static int TypeIdOfCreationCode(int code, int* connectorType);
    bool CreateByShortcut(int typeId);
    void DeleteSelection();
    void ClearSelectionAndLinks();
    void EnterSelectedModule();
    bool LeaveModule();
    bool EnterModule(const CSchematicItem& module);

    // ---- keys (CSchematicWndKeys.cpp) ----
    // A key message: virtual key, repeat count and the message's flags word.
    void OnKeyDown(int virtualKey, int repeat, int flags);
    void OnKeyUp(int virtualKey, int repeat, int flags);
    void ZoomIn();
    void ZoomOut();
    void ResetView();
    void MoveSelectionByKey(int virtualKey);
    void MoveGuiSelectionByKey(int virtualKey);
    // The trigger-limit dialog the window opens (Shift+Ctrl+Alt+T); tests replace it.
    using TriggerLimitDialogRunner = std::function<void(CSynth* engine)>;
    void SetTriggerLimitDialogRunner(TriggerLimitDialogRunner runner)
    {
        m_runTriggerLimitDialog = std::move(runner);
    }

    // ---- repaints ----
    // The rectangle RedrawItemRect paints: `rect` (client pixels) widened by zoom / 8 (at least
    // 1 pixel below zoom 16) and cut to the item's body; empty when nothing is left.
    PixelRect GetItemRepaintRect(CInst* item, const PixelRect& rect);
    // The client rectangle RedrawItem paints.
    PixelRect GetItemRedrawArea(CInst* item);

    // Recreates the back buffer at the window's size and paints the schematic into it.
    void RenderBackBuffer() override;
    // Paints what is dirty and shows it; runs on the 10 ms tick.
    void Paint();

    void StartEngineTimer();
    void KillEngineTimer();
    bool HasEngineTimer() const { return m_engineTimer != 0; }

    // ---- what the view model asks (ISchematicViewWindow) ----
    void RedrawSelection(const Gdiplus::RectF& schematicRect) override;
    void RecentreAfterZoom(float oldZoom, float requestedZoom) override;
    void ResetPanelEditArea() override;
    void RefreshToolboxList() override {}
    Gdiplus::Graphics* GetMeasuringGraphics() override;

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
    bool IsPopupMenuOpen() const { return m_menu.IsOpen(); }

    // The window's undo stack; cleared when the engine changes.
    CUndoStack& GetUndoStack() { return m_undo; }

    // ---- what tests look at ----
    int GetPaintCount() const { return m_paintCount; }
    // The thread of the last paint and of the last redraw request the engine made.
    std::thread::id GetLastPaintThread() const { return m_lastPaintThread; }
    std::thread::id GetLastRequestThread() const { return m_lastRequestThread; }
    const OffscreenBuffer& GetBackBuffer() const { return m_back; }
    const Gdiplus::Bitmap* GetPanSnapshot() const { return m_panSnapshot.get(); }
    // The static part of a drag (the schematic without the selection, PaintModule's picture):
    // painted once when a move (not over the toolbox) or a resize first paints, then copied
    // under each later frame while the drag lasts and the view stays; every other paint
    // renders it anew.
    bool UsesDragBackBuffer() const;
    void DropDragBackBuffer() { m_dragBackValid = false; }
    int GetDragBackRenderCount() const { return m_dragBackRenders; }
    // Handles one event of the system window (the tick reads them; tests may hand one in).
    void HandleEvent(const kestrune::X11Event& event);
    // Handles every event the X server has for the window by now, and paints what is due (a
    // test driver's wait for idle, without sleeping).
    void ProcessPendingEvents();
    // The system window, for its key and focus callbacks.
    kestrune::X11Window& GetSystemWindow() { return *m_window; }
    bool HasMouseCapture() const;

    // ---- the mouse of the editor (CSchematicWndMouse.cpp), client pixels ----
    void OnLButtonDown(int x, int y);
    void OnLButtonUp(int x, int y);
    // A mouse move; `onlyIfMoved` drops a move to the window's last point.
    void TrackMouse(int x, int y, bool onlyIfMoved);
    bool IsButtonDown() const { return m_bButtonDown; }
    const std::vector<CSchematicItem>& GetDraggedItems() const { return m_draggedItems; }
    // The link the mouse rests on (drag mode 0, no component under the mouse).
    bool HasLinkHover() const { return m_bLinkHover; }
    const CSchematicLink& GetHoverLink() const { return m_hoverLink; }
    Gdiplus::RectF GetBandRect() const { return m_bandRect; }

    // ---- between presses (CSchematicWndHover.cpp) ----
    // The hover again at the pointer (no repeat filter): after zoom, scroll and key changes.
    void RefreshHover();
    // The component under a schematic point, as the view model's hit test finds it.
    struct PointHit
    {
        bool onItem = false;
        CSchematicItem item;
    };
    // Chooses and sets the cursor for a client point (`hit`: the component test already made
    // at that point, else it is made here).
    void UpdateCursor(Gdiplus::Point p, const PointHit* hit = nullptr);
    int GetCursorId() const { return m_cursorId; }
    void SetCurrentCursor(int resourceId) override;
    // The set-cursor message (before each pointer event while the window holds no pointer
    // grab): the last cursor again (none: the diagonal size arrows while resizing, else the
    // arrow), then the status texts.
    void OnSetCursor();
    // The set-cursor message's status texts, sent to the owner.
    void UpdateStatusText();
    void SetStatusText(const CString& prompt, const CString& tip);
    // A string resource: the text before a newline is the prompt, after it the tip.
    void SetStatusTextId(int id);
    const CString& GetStatusPrompt() const { return m_statusPrompt; }
    const CString& GetStatusTip() const { return m_statusTip; }
    // The tooltip the hover asked for (empty text: hidden), client pixels.
    const CString& GetTooltipText() const { return m_tipText; }
    Gdiplus::RectF GetTooltipRect() const { return m_tipRect; }
    CToolTip& GetToolTip() { return *m_toolTip; }
    const HoverRing& GetHoverRing() const { return m_hoverRing; }
    const HoverRing& GetTargetRing() const { return m_targetRing; }
    bool IsLinkTargetOk() const { return m_bLinkTargetOk; }
    bool IsDropPreviewShown() const { return m_bShowLinkDragImage && m_linkDragImage; }
    const Gdiplus::Bitmap* GetDropPreviewImage() const { return m_linkDragImage.get(); }
    bool IsLabelHover() const { return m_bLabelHover; }
    const CSchematicItem& GetLabelItem() const { return m_labelItem; }
    int GetLabelConnector() const { return m_labelConnector; }
    int GetHoverAction() const { return m_hoverAction; }
    Gdiplus::RectF GetActionButtonRect() const { return m_actionButtonRect; }
    // Link proposals: timer 1 (the auto-complete delay) leads to 2, which blinks them five
    // times and leads to 3, which links them.
    void RestartLinkProposals();
    void ClearLinkProposals();
    void CommitLinks();
    // The proposals not accepted yet join the accepted ones, which are linked now.
    void AcceptProposedLinks();
    const std::vector<LinkEnds>& GetProposedLinks() const { return m_proposedLinks; }
    // The link timer running (1, 2, 3, 6; 0 none) and the blink count.
    int GetLinkTimer() const { return m_linkTimerKind; }
    int GetLinkTimerTicks() const { return m_linkTimerTicks; }
    // Runs the link timer now, as its tick would (tests do not wait for it).
    void FireLinkTimer();
    // The rename box over m_labelItem's name (or connector m_labelConnector's label); its end
    // pushes the rename, and Tab opens the next one.
    void BeginLabelEdit();
    void CommitLabelEdit(const CString& text, bool next, bool replayClick);
    bool IsLabelEditOpen() const;
    CInPlaceEdit* GetLabelEdit();
    // Where the box opens (client pixels).
    PixelRect GetLabelEditRect();
    // ---- the right button and the window's menus (CSchematicWndRightPress.cpp) ----
    // The commands of the panel-order menu and of the link menu.
    static constexpr int kCommandPanelItemForward = 17005;
    static constexpr int kCommandPanelItemToFront = 17006;
    static constexpr int kCommandPanelItemBackward = 17007;
    static constexpr int kCommandPanelItemToBack = 17008;
    static constexpr int kCommandLinkAddBendPoint = 17013;
    static constexpr int kCommandLinkToggleCurved = 17014;
    static constexpr int kCommandLinkDelete = 17015;
    static constexpr int kCommandLinkDeleteBendPoint = 17016;
    static constexpr int kCommandLinkStraighten = 17017;
    // The window's own menus: 103 the background, 104 one selected component, 105 one selected
    // module, 106 none or several selected, 107 a link, 108 a panel item's order, 109 one
    // selected wireless component. 104, 105, 106 and 109 list the same entries (the module
    // actions the view model offers for the selection); only their ids tell them apart.
    static constexpr int kMenuBackground = 103;
    static constexpr int kMenuComponent = 104;
    static constexpr int kMenuModule = 105;
    static constexpr int kMenuSelection = 106;
    static constexpr int kMenuLink = 107;
    static constexpr int kMenuPanelOrder = 108;
    static constexpr int kMenuWireless = 109;
    // The selection menus' commands: the first plus the module action's id.
    static constexpr int kCommandFirstModuleAction = 18000;
    // The background menu's commands: the first plus the index of a recent or favourite row
    // of the toolbox, at most kMaxMenuRows of each.
    static constexpr int kCommandFirstRecentRow = 64000;
    static constexpr int kCommandFirstFavouriteRow = 64100;
    static constexpr int kMaxMenuRows = 100;
    void OnRButtonDown(int x, int y);
    // A command of the window's own menus.
    void OnCommand(int id);
    // The last menu the window opened: its id (0: none yet) and a copy of its entries.
    int GetWindowMenuId() const { return m_windowMenuId; }
    const CPopupMenu* GetWindowMenu() const { return m_rightPress.menu.get(); }
    // What the pick of entry `entryId` of that menu runs, at once; the menu itself posts the
    // same command to the UI loop.
    void PickWindowMenuEntry(int entryId);
    // The connector popup (a window of its own): opened by a right press on a connector whose
    // type may change; its choice becomes one edit.
    bool OpenConnectorPopup(const CSchematicItem& item, int connector, Gdiplus::Point client);
    bool IsConnectorPopupOpen() const;
    ClientSize GetConnectorPopupSize() const;
    unsigned long GetConnectorPopupWindow() const;
    // "*Add", "*Delete", "*MoveUp", "*MoveDn" push their connector edits, "*Name" renames.
    void RunConnectorCommand(const CString& command, const CSchematicItem& item, int connector);
    void RunConnectorCommand(const CString& command, CInst* item, int connector) override
    {
        RunConnectorCommand(command, CSchematicItem(item), connector);
    }
    bool IsMenuOpen() const { return m_bMenuOpen; }
    // ---- the selection image (CSchematicWndSelectionImage.cpp) ----
    // Shift with C, D, F or X: the selection's part of the last render; X and D keep the
    // selection, D and F save the picture as "<schematic> clip[-n].png" in the documents'
    // <product>/Clippings folder; the window then owns the CLIPBOARD with the picture (PNG and
    // BMP, on white).
    void CopySelectionImage();
    const Gdiplus::Bitmap* GetSelectionImage() const { return m_selectionImage.get(); }
    const CString& GetLastClippingPath() const { return m_lastClippingPath; }
    // Where the picture was cut from the render (client pixels).
    const PixelRect& GetSelectionImageRect() const { return m_selectionImageRect; }
    // ---- the toolbox ----
    // The toolbox whose item list takes the modules dropped on it (not owned; null: none).
    // The toolbox (ToolboxModel::AttachEditor calls it): the one modules dragged out of the
    // schematic join and whose rows this window places.
    void SetToolbox(ToolboxModel* toolbox) override { m_toolbox = toolbox; }
    int CanPlaceToolboxItem(const ToolboxEntry& entry) override;
    // One copy of each row at the view model's insertion point, pushed as one action and
    // selected; nothing unless the schematic may be edited.
    void DropToolboxItems(const std::vector<CGOToolboxItem*>& rows) override;
    // Shift+Ctrl+T: the distinct kinds of the selection (or of the one selected module's
    // contents) become the toolbox's rows in place of all rows; again, or with nothing
    // selected, the toolbox shows all rows again (or the kinds listed before).
    void ShowModulesInToolbox();
    // A toolbox row dragged in over the window: its component is made under the pointer and
    // moved with it as new items being placed (drag mode 2); the release drops it as one
    // CActionDropItems, a release outside the window takes it back.
    bool BeginToolboxDrag(CGOToolboxItem* row, int screenX, int screenY,
                          const std::function<void()>& releasePointer) override;
    bool IsPlacingItems() const { return m_bPlacingItems; }
    // Whether the client point lies, on the screen, over a toolbox's item list window.
    bool IsOverToolbox(Gdiplus::Point clientPoint) const;
    // While modules are moved over the toolbox: shown back where the move began, and their
    // picture follows the pointer.
    bool IsDraggedOut() const { return m_bDraggedOut; }
    const DragImage* GetDragImage() const { return m_dragImage.get(); }
    // A wheel turn at a client point: the component under the mouse first, then Ctrl zooms
    // and otherwise the view scrolls (sideways with Shift).
    void OnMouseWheel(bool shift, int delta, Gdiplus::Point p);

  private:
    void OnEngineTick();
    void StartCrashCheckTimer();
    void KillCrashCheckTimer();
    void OnCrashCheckTick();
    void NotifyOwner(int code);
    // Run modes 3 and 4 only.
    void NotifyHost(int message);
    // Schematic editing or panel editing on, and the view is not the panel alone.
    bool EditsWithMouse() const;
    void OnKeyX11(const kestrune::X11Event& e);
    bool HandleTableKey(int virtualKey);
    float Zoom() const { return m_modifier.GetZoom(); }
    void PaintItemArea(const PixelRect& area);
    void PaintView(Gdiplus::Graphics* g, const Gdiplus::RectF& client);
    // What the view draws over the static part: the selection, the band and the overlays.
    void PaintMovingPart(Gdiplus::Graphics* g, const Gdiplus::RectF& client);
    // Puts on the window what of the back buffer differs from what the window shows (all of
    // it when the window's pixels are not known: after an exposure, a resize or a new window).
    void ShowBackBuffer();

    // Mouse drags (CSchematicWndMouse.cpp).
    void BeginPan();
    // Ends a pan: the snapshot goes; in drag mode 1 the mode ends, the view origin is rounded
    // to whole pixels and the window repaints.
    void EndPan();
    // The whole module in view, painted once when a pan starts at a zoom of at most 4 (the
    // schematic's extent of 1024 units and a zoom's margin each way), shown while it pans.
    void CreatePanSnapshot();
    void DrawPanSnapshot(Gdiplus::Graphics* g, const Gdiplus::RectF& rect);
    void PaintStaticPart(Gdiplus::Graphics* g, const Gdiplus::RectF& client);
    // Makes the drag back buffer hold the static part for the client rectangle, painting it
    // when the view changed; false when this paint does not use it.
    bool PrepareDragBack(const Gdiplus::RectF& client);
    void BeginSelectionMove(Gdiplus::Point p);
    Gdiplus::PointF ClampSelectionMove(Gdiplus::PointF total) const;
    void EndSelectionMove(Gdiplus::Point p);
    void EndPlacingItems(Gdiplus::Point p, Gdiplus::PointF total);
    void EndSelectionDrag();
    // The move's modules are over the toolbox: the selection goes back to where the move
    // began and their picture follows the pointer.
    void PutBackDraggedOut();
    void ShowDragImageAt(Gdiplus::Point p);
    void BeginRubberBand(Gdiplus::Point p);
    void EndRubberBand();
    void BeginResize();
    void EndResize(Gdiplus::Point p);
    void BeginLinkDrag(Gdiplus::PointF anchor, Gdiplus::Point press);
    void EndLinkDrag(Gdiplus::Point p);
    void BeginBendPointDrag(const CSchematicLink& link, Gdiplus::Point p);
    void EndBendPointDrag();
    void PanelMouseDown(const CSchematicItem& module, Gdiplus::Point p);
    void PanelMouseUp(Gdiplus::Point p);
    void TrackPanelDrag(Gdiplus::Point prev, Gdiplus::Point p);
    Area GetResizedGuiItemArea(Gdiplus::PointF sp) const;
    bool FindLinkAt(Gdiplus::PointF schematicPoint, CSchematicLink* out) const;
    static Gdiplus::RectF Grown(Gdiplus::RectF r, float by)
    {
        return Gdiplus::RectF(r.X - by, r.Y - by, r.Width + by + by, r.Height + by + by);
    }
    static bool HasArea(const Gdiplus::RectF& r) { return r.Width > 0 && r.Height > 0; }
    void OpenLinkMenu(Gdiplus::Point p);
    bool PanelContextMenu(const CSchematicItem& module, Gdiplus::Point p);
    void OpenSelectionMenu(Gdiplus::Point p);
    void OpenBackgroundMenu(Gdiplus::Point p);
    // Entries are numbered from kFirstMenuCommand; a pick of entry e is the command
    // firstCommand + (e - kFirstMenuCommand).
    void ShowWindowMenu(int menuId, const CPopupMenu& menu, int firstCommand, Gdiplus::Point p);
    int GetWindowMenuCommand(int entryId) const;
    friend class WindowMenuReceiver;
    void PostWindowMenuCommand(int entryId);
    // The popup's events; `sync` first waits for its server (the test driver's idle).
    void PollConnectorPopup(bool sync);
    static constexpr int kNoLabel = -2;
    int HitTestLabel(const CSchematicItem& item, Gdiplus::PointF sp, bool selected);
    // Ends an open rename box without a rename (the window goes, or the engine changes).
    void CloseLabelEdit();
    // The hover steps of drag mode 0. The component under the point is tested once per move
    // and shared by the steps: no step changes what the test sees (selection, zoom, module).
    void RunHoverSteps(Gdiplus::Point p);
    PointHit HitTestAt(Gdiplus::Point p) const;
    void UpdateActionHover(Gdiplus::Point p);
    void UpdateConnectorRing(Gdiplus::Point p, const PointHit& hit);
    void UpdateLinkHover(Gdiplus::Point p, const PointHit& hit);
    void UpdateLabelHover(Gdiplus::Point p, const PointHit& hit);
    void UpdateGripTooltip(Gdiplus::Point p, const PointHit& hit);
    void ShowTooltip(const CString& text, Gdiplus::RectF rect);
    void HideTooltip();
    // The cursor id for the point; a tip the item's hit record gives goes to *tip.
    int ChooseCursor(Gdiplus::Point p, const PointHit* hit, CString* tip) const;
    int ChooseItemCursor(const CSchematicItem& item, Gdiplus::PointF sp, CString* tip) const;
    void ShowRing(HoverRing& ring, bool visible, Gdiplus::RectF r, bool invalidate);
    void HideRing(HoverRing& ring, bool invalidate);
    void StartLinkTimer(int kind, uint32_t ms);
    void KillLinkTimer();
    // The feedback of the gesture in progress, over the schematic.
    void PaintOverlays(Gdiplus::Graphics* g);
    void PaintRing(Gdiplus::Graphics* g, Gdiplus::RectF r);
    void PaintLinkDrag(Gdiplus::Graphics* g);
    void PaintHoveredLink(Gdiplus::Graphics* g);
    void PaintLabelHighlight(Gdiplus::Graphics* g, bool editing);
    Gdiplus::RectF GetLabelHighlightRect() const;
    void PaintPanelBand(Gdiplus::Graphics* g, float z);
    void PaintProposedLinks(Gdiplus::Graphics* g);
    // Mode 3's move: the end, the target ring and whether the link may be made there.
    void TrackLinkDrag(Gdiplus::PointF end);
    void FinishLinkDrag(Gdiplus::PointF start, Gdiplus::PointF end);
    // The drop preview: in drag mode 3 with Ctrl held and the link's end over no connector,
    // the picture of what a drop would make (m_linkDragImage, shown half transparent at the
    // end, cursor 5025); a change of Shift makes it again; outside mode 3 it goes.
    void UpdateDropPreview();
    std::unique_ptr<Gdiplus::Bitmap> MakeDropPreviewImage(int code);
    Gdiplus::PointF SnapToGrid(Gdiplus::PointF schematicPoint) const;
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
    ISchematicWndOwner* m_owner = nullptr;
    CSchematicModifier m_modifier{this};
    CPanelEditArea m_panelEditArea;
    uint32_t m_crashCheckTimer = 0;      // the UI loop's id of timer 5
    unsigned long m_prevFocusWindow = 0; // m_pPrevFocusWnd: the X window the focus goes back to
    TriggerLimitDialogRunner m_runTriggerLimitDialog;
    // A measuring surface for the view model's text layout.
    std::unique_ptr<Gdiplus::Bitmap> m_measureBitmap;
    std::unique_ptr<Gdiplus::Graphics> m_measureGraphics;

    // Gesture state.
    Gdiplus::Point m_pressPoint, m_mousePoint, m_prevMousePoint;
    Gdiplus::Point m_lastTrackPoint; // the last point TrackMouse saw (per window)
    bool m_bButtonDown = false;
    bool m_hasFocus = false;
    bool m_bPanelPressed = false;
    bool m_bGuiKeyMove = false;
    bool m_bSelectionKeyMove = false;
    bool m_bSyncPainter = false;
    CSchematicItem m_syncPainterItem;
    CSchematicItem m_labelItem;
    CSchematicItem m_hoverItem;
    CSchematicItem m_mouseItem;
    bool m_bLinkHover = false;
    CSchematicLink m_hoverLink;
    int m_hoverAction = -1;
    Gdiplus::RectF m_actionButtonRect;
    std::vector<CSchematicItem> m_draggedItems;
    ToolboxModel* m_toolbox = nullptr;
    std::unique_ptr<DragImage> m_dragImage;
    std::unique_ptr<Gdiplus::Bitmap> m_panSnapshot;
    bool m_bDraggedOut = false;
    std::vector<CSchematicItem> m_bandItems;
    Gdiplus::RectF m_bandRect;
    Gdiplus::Rect m_resizeStartRect;
    Gdiplus::PointF m_grabOffset;   // the offset a move shows now (schematic pixels)
    Gdiplus::RectF m_moveStartRect; // the selection's rectangle when the move began
    Gdiplus::PointF m_linkAnchor, m_linkPressPoint, m_linkEnd; // client points
    CSchematicLink m_editedLink;
    std::vector<Gdiplus::PointF> m_savedBendPoints;
    int m_bendIndex = -1;
    Gdiplus::PointF m_panelBandStart;
    Gdiplus::RectF m_panelBand;
    std::vector<GuiItemSelection> m_savedGuiSelection;
    Gdiplus::PointF m_areaDragStart;
    Gdiplus::RectF m_areaRect;
    int m_areaEdge = 0;
    Gdiplus::PointF m_guiMoveStart, m_guiMoveTotal;
    GuiItemSelection m_resizedGuiItem;
    Area m_guiItemStartArea;
    Gdiplus::RectF m_guiItemScreenRect; // the resized item at the start, view pixels
    std::vector<std::unique_ptr<CAction>> m_pendingLinkActions;
    bool m_bDeferLinkActions = true;
    std::vector<LinkEnds> m_proposedLinks;
    std::vector<LinkEnds> m_acceptedLinks;
    uint32_t m_idLinkTimer = 0; // the UI loop's id of the running link timer
    int m_linkTimerKind = 0;    // 1, 2, 3 or 6
    int m_linkTimerTicks = 0;
    HoverRing m_hoverRing;
    HoverRing m_targetRing;
    bool m_bLinkTargetOk = true;
    bool m_bPlacingItems = false;
    int m_labelConnector = -1; // -1: the component's name
    bool m_bLabelHover = false;
    bool m_bGripTooltip = false;
    bool m_bHitTooltip = false; // the tooltip shows a hit record's tip, over m_hitTipRect
    Gdiplus::RectF m_hitTipRect;
    int m_cursorId = 0;
    CString m_statusPrompt, m_statusTip;
    CString m_tipText;
    Gdiplus::RectF m_tipRect;
    std::unique_ptr<CToolTip> m_toolTip;
    std::unique_ptr<Gdiplus::Bitmap> m_selectionImage;
    CString m_lastClippingPath;
    PixelRect m_selectionImageRect{};
    void SaveSelectionImage();
    void OfferSelectionImage();
    struct RightPressHolder
    {
        RightPressHolder();
        ~RightPressHolder();
        RightPressHolder(const RightPressHolder&) = delete;
        RightPressHolder& operator=(const RightPressHolder&) = delete;
        std::unique_ptr<ConnectorPopupHost> popup;
        std::unique_ptr<WindowMenuReceiver> receiver;
        std::unique_ptr<CPopupMenu> menu; // a copy of the last menu the window opened
    } m_rightPress;
    CSchematicLink m_menuLink; // the link the link menu was opened on
    bool m_bMenuOpen = false;
    int m_windowMenuId = 0;
    int m_windowMenuFirstCommand = 0;
    struct LabelEditHolder
    {
        LabelEditHolder();
        ~LabelEditHolder();
        LabelEditHolder(const LabelEditHolder&) = delete;
        LabelEditHolder& operator=(const LabelEditHolder&) = delete;
        std::unique_ptr<CLabelEdit> edit;
        std::unique_ptr<CLabelEdit> retired; // ended, freed at the next end
    } m_labelEdit;
    // The picture of the component a Ctrl-drop would make, at the end of a link being drawn.
    std::unique_ptr<Gdiplus::Bitmap> m_linkDragImage;
    bool m_bShowLinkDragImage = false;
    bool m_bLinkDragImageShift = false; // Shift's state when the picture was made
    std::unique_ptr<kestrune::X11Window> m_window;
    PendingPopupMenu m_menu;
    OffscreenBuffer m_back;
    OffscreenBuffer m_dragBack;
    bool m_dragBackValid = false;
    // What the drag back buffer was painted for: a change of the view paints it again.
    CInstCustom* m_dragBackModule = nullptr;
    Gdiplus::PointF m_dragBackOrigin;
    float m_dragBackZoom = 0;
    int m_dragBackRenders = 0;
    bool m_backValid = false;
    // What the window shows (the words of the last frame put, with the parts put since), and
    // whether it still does: an exposure, a resize or a new window loses it.
    std::vector<uint32_t> m_shown;
    bool m_shownValid = false;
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
