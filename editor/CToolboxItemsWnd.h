// CToolboxItemsWnd: the toolbox's item list, the rows the model selected, laid out top-down
// at zoom 1, scrolled by a pixel offset and painted through an off-screen buffer. The window
// itself (an X11 child of the toolbox frame) gives its client size and repaint requests; the
// layout, scrolling, preview loading and painting live here, so they run without a display.
// When it has its X window, it shows its rows there; the editor window recognises that window
// as a place to drop modules on.
#pragma once

#include "editor/ToolboxChildWindow.h"
#include "editor/ToolboxPaneButtons.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/x11/EditWidget.h"

#include <functional>
#include <memory>
#include <vector>

class CGOToolboxItem;
class ToolboxModel;

namespace kestrune
{
class X11Window;
struct X11Event;
} // namespace kestrune

namespace Gdiplus
{
class Bitmap;
class Graphics;
} // namespace Gdiplus

class CToolboxItemsWnd : private kestrune::IEditWidgetHandler
{
  public:
    explicit CToolboxItemsWnd(ToolboxModel* model);
    ~CToolboxItemsWnd() override;

    void SetClientSize(float width, float height);
    // Takes the list: relays it out, scrolls to the top, loads and unloads previews, unloads
    // the modules of rows no longer shown; redraws when asked.
    void SetRows(const std::vector<CGOToolboxItem*>& rows, bool redraw);
    // Makes a shown row current (insertion count 1) and scrolls it into view; any other row
    // (or null) clears the current row.
    void SelectRow(CGOToolboxItem* row, bool animate);
    void Relayout();
    void Redraw();
    void Paint(Gdiplus::Graphics* g);
    float ScrollBy(float dy);
    float SmoothScrollBy(float distance, float step);
    void ScrollIntoView(CGOToolboxItem* row, bool animate);
    bool IsRowVisible(CGOToolboxItem* row, int margin) const;
    void UpdatePreviews();

    const std::vector<CGOToolboxItem*>& GetRows() const { return m_rows; }

    // The list's X window: a child of `parent` at (x, y) of w x h pixels, painted at once and
    // at every Redraw (on the UI loop). False without an X server.
    bool CreateSystemWindow(unsigned long parent, int x, int y, int w, int h);
    void DestroySystemWindow();
    unsigned long GetSystemWindowId() const;
    // Whether the X window is the item list of a toolbox of this process (the editor asks
    // where modules are dropped).
    static bool IsItemListWindow(unsigned long window);

    // The X window's input, read on a 10 ms tick of the UI loop: a press on a row's star turns
    // its favourite mark on or off, a press on its add-tag button opens the tag entry, a press
    // elsewhere on a row makes it current (and gives the list the keyboard focus), a second
    // press on the current row within the double-click time inserts it (m_insertCount copies,
    // through the model's editor), the wheel scrolls by 40 pixels. A row pressed and dragged
    // out of the list is handed to the editor window under the pointer, which places it.
    // Keys: Up and Down move the current row, Return inserts it, + and - raise and lower the
    // insertion count (1 to 99).
    void HandleEvent(const kestrune::X11Event& event);
    // The next or previous shown row becomes current (the first when none is), scrolled into
    // view; the list is redrawn.
    void MoveCurrent(int delta);
    // Inserts the current row m_insertCount times (nothing without one).
    void InsertCurrent();
    // The add-tag entry: a one-line edit over the row's tags. Return adds the tag it holds
    // (ToolboxModel::AddTagToRow), Escape or the loss of the focus closes it without.
    void BeginAddTag(CGOToolboxItem* row);
    void EndAddTag(bool commit);
    kestrune::EditWidget* GetTagEntry() const { return m_tagEntry.get(); }
    CGOToolboxItem* GetTagEntryRow() const { return m_tagEntryRow; }
    ToolboxChildWindow& Window() { return m_window; }
    // A round trip on the window's connection, then its events (hosts that wait for idle).
    void ProcessPendingEvents();
    // The row under a client point (its drawn place), or null.
    CGOToolboxItem* RowAt(float x, float y) const;

    ToolboxModel* m_pModel;
    // At the top right when there is room: the list's mode ("All", "Favourites", "Recent");
    // a press moves the model's filter to the next mode.
    CGOToolboxTextBtn m_header;
    // Along the right edge: a press above or below the thumb scrolls by a window height, the
    // thumb drags.
    CGOToolboxScrollBar m_scrollBar;
    float m_scrollFraction = 0.0f;
    float m_visibleFraction = 1.0f;
    float m_offset = 0.0f;
    float m_width = 200.0f;
    float m_height = 300.0f;
    float m_rowsPerPage = 0.0f;
    float m_previewScale = 10.0f;
    float m_progress = 1.0f;
    CGOToolboxItem* m_pCurrent = nullptr;
    int m_insertCount = 1;
    // Called by Redraw (the window's repaint request); may be empty.
    std::function<void()> m_onRedraw;
    // How many ScrollBy steps ran (each redraws).
    int m_scrollSteps = 0;

  private:
    void ClearCurrent();
    float LowestOffset() const;
    void SetOffset(float offset);

    void HandlePress(const kestrune::X11Event& event);
    // A press on the header or the scroll bar; true when it was one.
    bool PressOnHeaderOrScrollBar(int x, int y);
    void UpdateHeaderText();
    void HandleDragMotion(const kestrune::X11Event& event);

    bool OnWidgetKeyDown(unsigned long keysym, unsigned modifiers) override;
    bool OnWidgetChar(unsigned char) override { return false; }
    bool OnWidgetButtonDown(int, int, int, bool) override { return false; }
    void OnWidgetButtonUp(int) override {}
    void OnWidgetFocusIn() override {}
    void OnWidgetFocusOut() override;
    void OnWidgetTextChanged() override {}

    std::vector<CGOToolboxItem*> m_rows;
    ToolboxChildWindow m_window;
    std::unique_ptr<kestrune::EditWidget> m_tagEntry;
    CGOToolboxItem* m_tagEntryRow = nullptr;
    // The row a held press began on, where, and whether it went to an editor window.
    CGOToolboxItem* m_pressRow = nullptr;
    int m_pressX = 0, m_pressY = 0;
    bool m_buttonDown = false;
    // While the thumb is dragged: the press's y and the offset then.
    bool m_thumbDrag = false;
    int m_thumbPressY = 0;
    float m_thumbPressOffset = 0.0f;
    uint32_t m_lastPressTime = 0;
    CGOToolboxItem* m_lastPressRow = nullptr;
    // What the layout measures text on, made once.
    std::unique_ptr<Gdiplus::Bitmap> m_measureSurface;
    std::unique_ptr<Gdiplus::Graphics> m_measure;
};
