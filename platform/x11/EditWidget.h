// EditWidget: a text box in a child X window of ours, on the UI loop. It joins an EditModel
// (text, caret, selection, keys) to its window: it reads the window's events on a 10 ms timer
// of the UI loop, hands each to its handler first (the owner's message table) and does the
// edit box's own handling (caret moves, typing, selection by mouse, cut, copy, paste, select
// all) with what the handler leaves, then draws the model (Pango, through our drawing layer)
// and shows it.
//
// The handler may destroy the widget's window, or the widget itself, from any of its calls:
// the widget then touches nothing more of the events it read.
//
// Pointer grab: while the owner wants the mouse (WantPointerGrab), every tick grabs again when
// the grab is not held (another client may hold the pointer for the press that opened the
// box; an unmap takes it away). Destroying the window or the widget releases it.
#pragma once

#include "platform/x11/EditModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrune
{
class X11Window;
struct X11Event;

class IEditWidgetHandler
{
  public:
    virtual ~IEditWidgetHandler() = default;
    // A key went down (the X keysym, unshifted, and X11Event's modifier bits); true when
    // the handler took it and the box's own key handling is skipped.
    virtual bool OnWidgetKeyDown(unsigned long keysym, unsigned modifiers) = 0;
    // A character the key typed; true when it is swallowed.
    virtual bool OnWidgetChar(unsigned char c) = 0;
    // A button press (1 left, 4 and 5 the wheel) at a point of the window, inside it or, while
    // the pointer is grabbed, anywhere; true when the handler took it.
    virtual bool OnWidgetButtonDown(int button, int x, int y, bool inside) = 0;
    // After the box's own handling of a release.
    virtual void OnWidgetButtonUp(int button) = 0;
    virtual void OnWidgetFocusIn() = 0;
    virtual void OnWidgetFocusOut() = 0;
    // The text changed (typing, deleting, pasting or SetText).
    virtual void OnWidgetTextChanged() = 0;
};

class EditWidget
{
  public:
    // The X keysyms the owners' message tables look at.
    static constexpr unsigned long kKeyReturn = 0xFF0D;  // XK_Return
    static constexpr unsigned long kKeyKpEnter = 0xFF8D; // XK_KP_Enter
    static constexpr unsigned long kKeyTab = 0xFF09;     // XK_Tab
    static constexpr unsigned long kKeyEscape = 0xFF1B;  // XK_Escape

    explicit EditWidget(IEditWidgetHandler* handler);
    ~EditWidget();
    EditWidget(const EditWidget&) = delete;
    EditWidget& operator=(const EditWidget&) = delete;

    // A mapped child window of `parent` at (x, y), w x h pixels, holding an empty model of the
    // kind; starts the tick. False when the window could not be made.
    bool Create(unsigned long parent, int x, int y, int w, int h, EditModel::Kind kind);
    // Destroys the window (its grab goes with it) and stops the tick; nothing without one.
    void Destroy();
    bool HasWindow() const;
    unsigned long GetId() const;
    int GetWidth() const;
    int GetHeight() const;

    EditModel& Model() { return m_model; }
    const EditModel& Model() const { return m_model; }
    // Replaces the text (as a window text is set): the handler hears of the change.
    void SetText(const std::string& text);
    void SetSelection(long start, long end);

    // Looks: the face and the cell height in pixels (the ascent and descent together), the
    // weight (700 bold), italic; colours as ARGB.
    void SetFont(const std::string& face, int cellHeight, int weight, bool italic);
    void SetColours(uint32_t back, uint32_t text);

    // The keyboard focus to the window.
    void TakeFocus();
    void WantPointerGrab(bool want);
    bool HasPointerGrab() const;

    // Reads and handles what the window was sent; the tick calls it.
    void Pump();
    // A round trip on the window's connection, so that Pump then sees every event the server
    // made for it before (hosts that wait for idle).
    void Sync();
    // Handles one event as if the window had been sent it (tests hand events in).
    void HandleEvent(const X11Event& event);
    // Draws the model and shows it.
    void Render();
    // The last frame drawn (premultiplied ARGB, GetWidth() words a row).
    const std::vector<uint32_t>& GetFrame() const { return m_frame; }

    // The model position nearest to a window point.
    size_t PositionAt(int x, int y) const;

  private:
    void DefaultKeyDown(unsigned long keysym, unsigned modifiers);
    void DefaultButtonDown(int button, int x, int y, unsigned modifiers);
    void Changed(bool textChanged);
    float TextWidth(const std::string& shown) const;
    std::string Shown(size_t from, size_t to) const;
    int LineHeight() const;
    void KeepCaretInView();

    IEditWidgetHandler* m_handler;
    std::unique_ptr<X11Window> m_window;
    EditModel m_model;
    uint32_t m_timer = 0;
    std::shared_ptr<bool> m_alive;
    bool m_wantGrab = false;
    bool m_dragging = false;
    bool m_dirty = false;
    bool m_focused = false; // only the box that has the keyboard shows its caret
    std::string m_face = "Arial";
    int m_cellHeight = 16;
    int m_weight = 400;
    bool m_italic = false;
    uint32_t m_back = 0xFFFFFFFF;
    uint32_t m_text = 0xFF000000;
    float m_scrollX = 0;
    float m_scrollY = 0;
    std::vector<uint32_t> m_frame;
};
} // namespace kestrune
