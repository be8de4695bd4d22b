// What the engine asks of the one editor window that shows its schematic. The engine keeps a
// pointer to the window (not owned; the editor host sets and clears it) and calls only these
// operations: the redraw requests it queues or runs at once, the window invalidation when the
// viewed module changes, the mouse capture of the window, the navigator refresh, and what a
// module's animated body switch needs (the selection's rectangle, a redraw at once, the
// client area) and its frame window. The schematic editor window implements this interface;
// tests hand the engine a recording fake.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInst;
class CStateData;
class IEditorFrame;

// What an edit box's in-place editor reports when its edit ends (Windows' WM_NOTIFY 100, code
// 1): the component, the text from when the editor opened, the final text, and how the edit
// ended (by Tab; by a mouse click outside the editor).
struct EditChangeNotification
{
    CInst* component = nullptr;
    std::string oldText;
    std::string newText;
    bool byTab = false;
    bool byClick = false;
};

// What an embedded code editor reports when its edit ends (WM_NOTIFY 101, code 1): the
// component, whether the click that ended it is to be replayed, and the states before and
// after the edit, which the receiver owns.
struct CodeEditorCloseNotification
{
    CInst* component = nullptr;
    bool replayClick = false;
    std::unique_ptr<CStateData> oldState;
    std::unique_ptr<CStateData> newState;
};

// A rectangle of window pixels, edges as the window system has them (right and bottom
// exclusive).
struct PixelRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class ISchematicWnd
{
  public:
    virtual ~ISchematicWnd() = default;
    virtual bool IsVisible() = 0;
    // Repaint everything, one component's area, a rectangle of it, or its connector areas.
    virtual void Redraw() = 0;
    virtual void RedrawItem(CInst* item) = 0;
    virtual void RedrawItemRect(CInst* item, const PixelRect& rect) = 0;
    virtual void RedrawItemConnectors(CInst* item, bool flag) = 0;
    // Marks the whole window for repainting (the viewed module changed).
    virtual void Invalidate() = 0;
    // The mouse capture: taken by the window, released by whoever holds it.
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    // Refreshes the navigator window, when there is one.
    virtual void RefreshNavigator(int mode) = 0;
    // The repaint rectangle of the current selection in client pixels; empty without one. A
    // module whose body switches is the selection while it does.
    virtual Gdiplus::RectF GetSelectionClientRect() = 0;
    // Repaints the client rectangle now, before the call returns.
    virtual void RedrawRect(const Gdiplus::RectF& rect) = 0;
    // The window's client area in pixels (left and top 0).
    virtual PixelRect GetClientRect() = 0;
    // The window system's id of the window (an X window), 0 while it has none: the desktop
    // finds the monitor the window is on by it.
    virtual unsigned long GetSystemWindowId() const { return 0; }
    // The image on the clipboard, encoded (PNG asked first, then BMP); false when there is
    // none or the window cannot read the clipboard.
    virtual bool ReadClipboardImage(std::vector<uint8_t>* bytes)
    {
        (void)bytes;
        return false;
    }
    // The frame window that hosts this window, or null (IEditorFrame.h).
    virtual IEditorFrame* GetFrame() { return nullptr; }
    // Shows a cursor resource now; the next mouse move chooses the cursor again.
    virtual void SetCurrentCursor(int resourceId) { (void)resourceId; }

    // ---- edits that end in the undo stack ----
    // An undoable state change of `item`: pushing it executes it (SetData with `newState`);
    // undoing it sets `oldState` again. A window without an undo stack applies `newState`.
    virtual void PushStateChange(CInst* item, std::unique_ptr<CStateData> oldState,
                                 std::unique_ptr<CStateData> newState);
    // The end of an edit box's in-place edit; sent while the editor is still open.
    virtual void OnEditChangeNotification(const EditChangeNotification& notice) { (void)notice; }
    // The end of an embedded code editor's edit.
    virtual void OnCodeEditorClosed(std::unique_ptr<CodeEditorCloseNotification> notice)
    {
        (void)notice;
    }
    // A connector command of the connector popup ("*Add" after the connector, "*Delete" of
    // it; a "$" in the command joins the edit to the one before it into one undo step) on the
    // component's connector (inputs first, then outputs), pushed as an edit. Components whose
    // bodies add and remove connectors (grips, handles) edit through it; a window without an
    // undo stack does nothing.
    virtual void RunConnectorCommand(const CString& command, CInst* item, int connector)
    {
        (void)command;
        (void)item;
        (void)connector;
    }
};
