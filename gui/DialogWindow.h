// DialogWindow: a small dialog of our own in a top-level X window, for the few dialogs that
// need more than a message box (the export dialogs, their overwrite question and progress
// window). Its controls are laid out by the caller in pixels and named by control ids, as a
// dialog template's are: static texts and section headers, check boxes, radio buttons, edit
// fields (an EditWidget each, a child window of its own), push buttons, a picture box and a
// progress bar. Clicks, text changes and a field being left reach the owner's handler with the
// control's id; Return clicks the enabled OK button (IDOK), Escape the Cancel button (IDCANCEL)
// and closing the window answers IDCANCEL.
//
// Everything runs on the UI loop: the window reads its events on a 10 ms timer of that loop,
// so RunModal (RunLoop::RunNestedUntil) and a caller that pumps the loop keep it live.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune
{
class X11Window;
struct X11Event;

class DialogWindow
{
  public:
    enum class Kind
    {
        kText,     // a static text, left aligned, wrapped inside its box
        kHeader,   // a section header: Tahoma 13 pixels, bold, text colour 0x404040
        kCheckBox, // a box with its text on the right
        kRadio,    // a round button; consecutive radio buttons form one group
        kEdit,     // a single-line edit field
        kButton,   // a push button with its text centred
        kPicture,  // a sunken box showing a picture (SetPicture)
        kProgress, // a progress bar (SetProgress)
        // A hyperlink: its text underlined, blue until it was opened once, purple after; a
        // click opens its target (SetLinkTarget; its text when none) with the desktop's opener,
        // and the pointer over it is the hand (cursor 5007).
        kLink,
    };
    enum class Notify
    {
        kClicked, // a button, check box or radio button was clicked
        kChanged, // an edit field's text changed (typing or SetText)
        kLeft,    // an edit field lost the keyboard focus
    };
    using Handler = std::function<void(int id, Notify what)>;

    struct Rect
    {
        int x = 0, y = 0, w = 0, h = 0;
    };

    DialogWindow();
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Adds a control before Open; ids need not be unique for texts (0 for a text no one asks).
    void Add(Kind kind, int id, Rect rect, const CString& text = CString());
    void SetHandler(Handler handler) { m_handler = std::move(handler); }

    // Makes and shows the window (client size w x h, centred on the screen) with its controls;
    // false without an X server. The window takes the keyboard focus once it shows (there may
    // be no window manager to give it) and gives it back to where it was when it closes.
    bool Open(const CString& title, int w, int h);
    // Destroys the window and its fields; RunModal then answers the result set, else IDCANCEL.
    void Close();
    bool IsOpen() const;
    // Waits on the UI loop until EndDialog or the window goes; answers the result.
    int RunModal();
    void EndDialog(int result);
    bool HasEnded() const { return m_ended; }

    void SetText(int id, const CString& text);
    CString GetText(int id) const;
    void SetCheck(int id, bool checked);
    bool GetCheck(int id) const;
    // The radio group of `firstId`: the index of the selected button (-1 for none).
    void SetRadio(int firstId, int index);
    int GetRadio(int firstId) const;
    // The edit field that takes the focus when the window first shows (else the window does).
    void SetFirstFocus(int id) { m_firstFocus = id; }
    // Whether the keyboard focus is in the window or one of its fields.
    bool HasFocus() const;
    void Enable(int id, bool enabled);
    bool IsEnabled(int id) const;
    void SetProgress(int id, int low, int high, int position);
    int GetProgressPosition(int id) const;
    // ARGB pixels, w x h (none: an empty box).
    void SetPicture(int id, std::vector<uint32_t> pixels, int w, int h);
    void SetLinkTarget(int id, const CString& target);
    bool IsLinkVisited(int id) const;
    // What opens a link's target (true when it was opened; the folder is the target's, for a
    // second try); the desktop's opener by default. Tests put their own.
    using LinkOpener = std::function<bool(const std::string& target, const std::string& folder)>;
    static LinkOpener SetLinkOpener(LinkOpener opener);
    // The cursor the window shows now (0 the arrow, 5007 the hand over a link).
    int GetCursorId() const { return m_cursorId; }

    const CString& GetTitle() const { return m_title; }
    unsigned long GetWindowId() const;
    // The control's rectangle in the window's client pixels; false for an unknown id.
    bool GetControlRect(int id, Rect* rect) const;

    // Reads and handles what the window was sent (the tick does; hosts that pump call it).
    void Pump();
    // A round trip on the window's and its fields' connections, then Pump for each: every
    // event the server had for them is handled (hosts that wait for idle).
    void ProcessPendingEvents();
    // Handles one event as if the window had been sent it.
    void HandleEvent(const X11Event& event);
    // Draws every control but the fields and shows it.
    void Render();
    // The last frame drawn (premultiplied ARGB, the window's width a row).
    const std::vector<uint32_t>& GetFrame() const { return m_frame; }

    // The dialogs open now, oldest first (hosts and tests find the one in front).
    static const std::vector<DialogWindow*>& OpenDialogs();

  private:
    struct Control;
    class FieldHandler;

    Control* Find(int id);
    const Control* Find(int id) const;
    Control* At(int x, int y);
    void Click(Control& c);
    void Notice(int id, Notify what);
    void PressDefault(int id);
    void FocusNextField(const Control* from);
    void OpenLink(Control& c);
    void UpdateCursor(int x, int y);

    std::vector<std::unique_ptr<Control>> m_controls;
    std::unique_ptr<X11Window> m_window;
    Handler m_handler;
    CString m_title;
    uint32_t m_timer = 0;
    int m_result = 0;
    bool m_ended = false;
    // The focus is taken when the window first shows and given back when it closes.
    bool m_focusTaken = false;
    int m_firstFocus = 0;
    unsigned long m_previousFocus = 0;
    Control* m_pressed = nullptr;
    int m_cursorId = 0;
    std::shared_ptr<bool> m_alive;
    std::vector<uint32_t> m_frame;
};
} // namespace kestrune
