// What the engine asks of the one editor window that shows its schematic. The engine keeps a
// pointer to the window (not owned; the editor host sets and clears it) and calls only these
// operations: the redraw requests it queues or runs at once, the window invalidation when the
// viewed module changes, the mouse capture of the window, the navigator refresh, and what a
// module's animated body switch needs (the selection's rectangle, a redraw at once, the
// client area) and its frame window. The schematic editor window implements this interface;
// tests hand the engine a recording fake.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

#include <cstdint>
#include <vector>

class CInst;
class IEditorFrame;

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
};
