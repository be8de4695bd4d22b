// TextView: the code editor's view of a TextBuffer. It draws the lines from a first visible
// line down, in a monospaced face (one cell a character), with each line's flag word shown as
// a background tint and, when the line-number margin is shown, as a mark in the margin; it
// paints either into a given rectangle of a graphics (a component's body, no window) or into
// a child X window of its own, where it also has a caret, a selection, scrolling, the
// clipboard and the buffer's undo.
//
// Subclasses colour the text: the view paints a line's characters through DrawLineText, which
// by default draws the whole line in the plain colour and may instead hand runs of it to
// DrawLinePart. Edits made through the view are undo steps of the buffer, each reported to
// OnEditOperation once it is complete; the window's focus comes and goes through
// OnFocusGained and OnFocusLost.
//
// All of it runs on the UI loop's thread (the window is read on a 10 ms timer of the loop).
#pragma once

#include "code/editor/TextBuffer.h"
#include "platform/gdiplus/GdiPlusTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus
{
class Graphics;
class Font;
} // namespace Gdiplus

namespace kestrune
{
class X11Window;
struct X11Event;
class DialogWindow;
} // namespace kestrune

// The window a view shows itself in: a child X window in production (an X11Window); tests
// hand in one of their own, whose events they pass to TextView::HandleEvent.
class ITextViewWindow
{
  public:
    virtual ~ITextViewWindow() = default;
    // A mapped child of `parent` at (x, y), w x h pixels; false when it cannot be made.
    virtual bool Create(unsigned long parent, int x, int y, int w, int h) = 0;
    virtual void Destroy() = 0;
    virtual bool HasWindow() const = 0;
    virtual unsigned long GetId() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void Hide() = 0;
    virtual void TakeFocus() = 0;
    virtual void PollEvents(const std::function<void(const kestrune::X11Event&)>& handler) = 0;
    // Shows w x h premultiplied ARGB words at the window's origin.
    virtual void PutPixels(const uint32_t* pixels, int w, int h) = 0;
    // The desktop's CLIPBOARD as UTF-8 text: taken by the window, or read.
    virtual void OwnClipboardText(const std::string& utf8) = 0;
    virtual bool ReadClipboardText(std::string* utf8) = 0;
    // Whether the view reads the window on the UI loop's timer (a test reads its own).
    virtual bool IsPumped() const { return true; }
};

class TextView
{
  public:
    using Position = TextBuffer::Position;

    // The kinds of edit OnEditOperation reports.
    enum Action
    {
        kActionUnknown = 0,
        kActionPaste = 1,
        kActionDeleteSelection = 2,
        kActionCut = 3,
        kActionTyping = 4,
        kActionBackspace = 5,
        kActionIndent = 6,
        kActionDragDrop = 7,
        kActionReplace = 8,
        kActionDelete = 9, // the Delete key
        kActionAutoIndent = 10,
    };

    // Colours as ARGB.
    static constexpr uint32_t kBackground = 0xFFFFFFFF;
    static constexpr uint32_t kPlainText = 0xFF000000;
    static constexpr uint32_t kSelection = 0xFFADD6FF;
    static constexpr uint32_t kMarginBack = 0xFFF8F8F8;
    static constexpr uint32_t kMarginEdge = 0xFFE6E6E6;
    static constexpr uint32_t kMarginNumber = 0xFFC8C8C8;
    // The window's vertical scroll bar, at its right edge while lines lie outside the view.
    static constexpr int kScrollBarWidth = 12;
    static constexpr uint32_t kScrollTrack = 0xFFF0F0F0;
    static constexpr uint32_t kScrollThumb = 0xFFC0C0C0;
    // Spaces a Tab inserts up to the next stop (the view keeps no tab characters of its own).
    static constexpr int kTabSize = 4;

    TextView();
    virtual ~TextView();
    TextView(const TextView&) = delete;
    TextView& operator=(const TextView&) = delete;

    TextBuffer& Buffer() { return m_buffer; }
    const TextBuffer& Buffer() const { return m_buffer; }

    // ---- looks ----
    // The face (a Windows name the drawing layer resolves) at `pixels` em pixels (Pango
    // absolute size), at least 1.
    void SetFont(const std::string& face, int pixels);
    int GetFontPixels() const { return m_fontPixels; }
    void ShowMargin(bool shown) { m_marginShown = shown; }
    bool IsMarginShown() const { return m_marginShown; }
    // A character cell: the face's advance (fractional pixels) and the line height (the
    // face's ascent and descent, whole pixels, at least 1).
    float CharWidth() const;
    int LineHeight() const;
    // Pixels the margin takes (0 when hidden), and where the text's column 0 starts.
    int MarginWidth() const;
    float TextLeft() const;

    // The line background of a flag word (the lowest non-empty flag group decides); 0 for a
    // line without flags.
    static uint32_t FlagTint(uint32_t flags);

    // ---- the view ----
    int GetTopLine() const { return m_topLine; }
    // Scrolls so that `line` (clamped into the text) is the first visible line.
    void ScrollToLine(int line);
    // Lines of `height` pixels that fit whole (at least 0).
    int LinesThatFit(int height) const;
    // The window: its fully visible lines; without a window, the last painted area's.
    int VisibleLineCount() const;
    Position GetCaret() const { return m_caret; }
    Position GetAnchor() const { return m_anchor; }
    bool HasSelection() const { return !(m_anchor == m_caret); }
    // Selects from `anchor` to `caret` (clamped); equal positions select nothing.
    void SetSelection(Position anchor, Position caret);
    void SelectAll();
    std::string GetSelectedText() const;
    // The position nearest a point of the view's client area.
    Position PositionAt(int x, int y) const;

    // ---- edits (each one undo step, reported to OnEditOperation) ----
    // Typed text replacing the selection: a "\r" starts a new line with the current line's
    // indent; a Tab inserts spaces to the next stop.
    void Type(const std::string& text);
    void Backspace();
    void DeleteForward();
    // The kit's command handlers; subclasses add what follows them.
    virtual void OnEditCopy();
    virtual void OnEditCut();
    virtual void OnEditPaste();
    virtual void OnEditUndo();
    virtual void OnEditRedo();
    // Pastes this text instead of the clipboard's.
    void PasteText(const std::string& text);

    // ---- find, replace and go to line ----
    // Selects the next match of `what` after the caret (wrapping to the top) and scrolls it
    // into view; false, selecting nothing new, for none. The text and case are kept for F3.
    bool FindNext(const std::string& what, bool matchCase);
    // F3: the last search again (false before any).
    bool FindAgain();
    // Replaces the selection by `with` when it is a match (one undo step, reported as
    // kActionReplace), then finds the next match; answers whether it replaced.
    bool Replace(const std::string& what, const std::string& with, bool matchCase);
    // Replaces every match as one undo step (reported as kActionReplace when it replaced);
    // the caret goes to the end of the last. Answers how many.
    int ReplaceAll(const std::string& what, const std::string& with, bool matchCase);
    // The caret to the start of 1-based `line`, clamped into the text, scrolled into view.
    void GoToLine(long long line);

    // The kit's dialogs (Ctrl+F, Ctrl+H, Ctrl+G), one at a time over the window, modeless: the
    // view stays live under them. The window's focus going to one does not end the edit (no
    // OnFocusLost, and no OnFocusGained when it comes back); the focus going from it anywhere
    // else but back to the view does.
    enum class Dialog
    {
        kNone,
        kFind,
        kReplace,
        kGoTo,
    };
    // Control ids of the dialogs (OK and Cancel are IDOK and IDCANCEL: Find Next, Replace, OK).
    static constexpr int kFindText = 1001;
    static constexpr int kMatchCase = 1002;
    static constexpr int kReplaceText = 1003;
    static constexpr int kReplaceAllButton = 1004;
    static constexpr int kLineNumber = 1005;
    // Opens one (closing another); false without a window or an X server.
    bool OpenDialog(Dialog which);
    void CloseDialog();
    Dialog GetOpenDialog() const;
    kestrune::DialogWindow* GetDialogWindow() const;

    // ---- the window ----
    // What makes the window (a child X window unless set).
    using WindowMaker = std::function<std::unique_ptr<ITextViewWindow>()>;
    void SetWindowMaker(WindowMaker maker) { m_makeWindow = std::move(maker); }
    // A child window of `parent` (an X window id) at (x, y), w x h pixels, showing the
    // buffer; false when it cannot be made. A window made before is destroyed first.
    bool CreateViewWindow(unsigned long parent, int x, int y, int w, int h);
    bool HasWindow() const;
    unsigned long GetWindowId() const;
    void DestroyViewWindow();
    void HideWindow();
    void TakeFocus();
    bool HasFocus() const { return m_hasFocus; }
    // A left button press at a point of the window (the caret goes there).
    void LeftButtonDown(int x, int y, bool shift = false);
    // Reads the window's events and repaints it when needed (the timer calls it).
    void Pump();
    // Handles one event as if the window had been sent it (tests hand events in).
    void HandleEvent(const kestrune::X11Event& event);
    // Paints the window and shows the picture.
    void Render();
    // Whether the window shows its scroll bar: more lines than fit whole.
    bool HasScrollBar() const;
    // The last picture shown (premultiplied ARGB, the window's width a row).
    const std::vector<uint32_t>& GetFrame() const { return m_frame; }
    // The whole window or text area needs painting again.
    void Invalidate() { m_dirty = true; }

    // ---- painting ----
    // Paints the lines from the first visible line down to the bottom of `client` (device
    // pixels of `g`, whose transform and clip the caller set): backgrounds, margin, text and,
    // with the window's focus, the caret. Answers how many lines fit whole.
    int Paint(Gdiplus::Graphics& g, const Gdiplus::Rect& client);

  protected:
    // Draws the characters of `line` starting at `origin` (its column 0, the line's top).
    // `lineText` is the line's own text colour, 0 for none. By default the whole line in
    // that colour or the plain one.
    virtual void DrawLineText(Gdiplus::Graphics& g, Gdiplus::PointF origin, int line,
                              uint32_t lineText);
    // Draws columns `first` to `last` of `line` in `colour` (ARGB); runs of one line are
    // gathered and drawn together when DrawLineText returns.
    void DrawLinePart(int line, int first, int last, uint32_t colour);

    // A group of edits ended (one undo step); `text` is what it inserted.
    virtual void OnEditOperation(int /*action*/, const std::string& /*text*/) {}
    virtual void OnFocusGained() {}
    virtual void OnFocusLost() {}

  private:
    struct PendingRun
    {
        int first;
        int last;
        uint32_t colour;
    };

    struct Thumb
    {
        int top = 0;
        int height = 0;
    };
    Thumb ScrollThumb() const;
    bool ScrollBarPress(int x, int y);
    void DragThumb(int y);
    void KeyDown(unsigned long keysym, unsigned modifiers, const char* typed);
    void MoveCaret(Position to, bool extend);
    void EnsureCaretVisible();
    // Replaces the selection by `text` as one undo step reported with `action`.
    void ReplaceSelection(const std::string& text, int action);
    void Deleted(Position from, Position to, int action);
    void Changed();
    const Gdiplus::Font& TextFont() const;
    void PaintMargin(Gdiplus::Graphics& g, int line, float x, float top, int width) const;
    void CopyToClipboard() const;
    std::string ReadClipboard() const;
    void DialogClicked(int id);
    // While the focus is in a dialog: the focus leaving it for another window ends the edit.
    void WatchDialogFocus();

    TextBuffer m_buffer;
    std::string m_face = "Courier New";
    int m_fontPixels = 16;
    bool m_marginShown = true;
    mutable std::unique_ptr<Gdiplus::Font> m_font;
    mutable float m_charWidth = -1;
    mutable int m_lineHeight = -1;

    int m_topLine = 0;
    float m_scrollX = 0; // pixels
    Position m_caret;
    Position m_anchor;
    int m_paintedLines = 0; // whole lines of the last painted area

    WindowMaker m_makeWindow;
    std::unique_ptr<ITextViewWindow> m_window;
    uint32_t m_timer = 0;
    std::shared_ptr<bool> m_alive;
    bool m_hasFocus = false;
    bool m_dragging = false;
    int m_thumbGrip = -1; // while the thumb is dragged: where it was taken, from its top
    bool m_dirty = false;
    std::vector<uint32_t> m_frame;

    // The open dialog (kept after it closes until the next: it may close from its own events).
    std::unique_ptr<kestrune::DialogWindow> m_dialog;
    Dialog m_dialogKind = Dialog::kNone;
    // The window's focus went to the dialog.
    bool m_focusInDialog = false;
    std::string m_findText;
    bool m_findCase = false;

    // The line DrawLineText is drawing, and its runs.
    int m_drawingLine = -1;
    std::vector<PendingRun> m_runs;
};
