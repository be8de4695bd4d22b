/*
 * Runs small dialogs by hand: controls are records in one vector, drawn into a pixel buffer that
 * goes to an X window, while an edit field is a child widget with a window of its own. A UI-loop
 * timer pumps X events into HandleEvent, which turns mouse presses and keys into Click; Click
 * changes the state, repaints and tells the owner's handler. Open builds the window and fields
 * from the controls added before it, and Close removes both but keeps the controls and their
 * texts. A handler may destroy the dialog while it is being called, so Click, OpenLink and the
 * pumping methods hold a copy of the shared m_alive flag.
 */
#include "gui/DialogWindow.h"

#include "platform/dialogs/DialogService.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/EditWidget.h"
#include "platform/x11/X11Window.h"

#include <algorithm>
#include <filesystem>

namespace kestrune
{
namespace
{
// The drawing colours are ARGB with a full alpha byte, unlike the 0x00BBGGRR order of a COLORREF.
constexpr uint32_t kFace = 0xFFF0F0F0;
constexpr uint32_t kInk = 0xFF000000;
constexpr uint32_t kGreyInk = 0xFFA0A0A0;
constexpr uint32_t kHeaderInk = 0xFF404040;
constexpr uint32_t kFrame = 0xFF7A7A7A;
constexpr uint32_t kBar = 0xFF06B025;
constexpr int kBox = 13; // check box and radio button size
// A link's colours: COLORREF 0xFF0000 (blue) before it was opened, 0x800080 (purple) after.
constexpr uint32_t kLinkInk = 0xFF0000FF;
constexpr uint32_t kVisitedLinkInk = 0xFF800080;
constexpr int kHandCursor = 5007;

// Only a normal exit with code 0 counts as opened. A false answer makes OpenLink try again from
// the target's folder, where there is one.
bool OpenWithDesktop(const std::string& target, const std::string& folder)
{
    ChildProcessOptions options;
    options.workingFolder = folder;
    options.timeout = std::chrono::seconds(30);
    // The target is the dialog's own text, handed over as one argument: no shell reads it.
    const ChildProcessResult r = RunChildProcess("xdg-open", {target}, options);
    return r.outcome == ChildOutcome::Exited && r.exitCode == 0;
}

// Handed out by reference so that SetLinkOpener can replace it; the one opener serves every
// dialog.
DialogWindow::LinkOpener& Opener()
{
    static DialogWindow::LinkOpener opener = OpenWithDesktop;
    return opener;
}

// The pointers do not own their dialogs. Open appends and Close removes, and since the destructor
// calls Close, no entry outlives its dialog.
std::vector<DialogWindow*>& Registry()
{
    static std::vector<DialogWindow*> open;
    return open;
}
} // namespace

// Controls are held by unique_ptr, so their addresses stay the same while the vector grows;
// FieldHandler and m_pressed keep raw pointers to them.
struct DialogWindow::Control
{
    Kind kind;
    int id;
    Rect rect;
    CString text;
    bool checked = false;
    bool enabled = true;
    bool visited = false; // a link that was opened
    CString target;       // a link's target; empty: its text
    int low = 0, high = 100, position = 0;
    std::vector<uint32_t> picture;
    int pictureW = 0, pictureH = 0;
    // Declared before the field because members are destroyed in reverse order: the field goes
    // first and never outlives the handler it points to.
    std::unique_ptr<FieldHandler> handler;
    std::unique_ptr<EditWidget> field;
};

// An edit field's messages: changes and focus loss go to the dialog's handler; Return, Escape
// and Tab are the dialog's keys; a disabled field takes no input.
class DialogWindow::FieldHandler : public IEditWidgetHandler
{
  public:
    FieldHandler(DialogWindow* owner, Control* control) : m_owner(owner), m_control(control) {}
    bool OnWidgetKeyDown(unsigned long keysym, unsigned) override
    {
        // This test comes before the dialog's keys, so Return, Escape and Tab do nothing either
        // while a disabled field has the focus.
        if (!m_control->enabled)
            return true;
        if (keysym == EditWidget::kKeyReturn || keysym == EditWidget::kKeyKpEnter)
        {
            m_owner->PressDefault(IDOK);
            return true;
        }
        if (keysym == EditWidget::kKeyEscape)
        {
            m_owner->PressDefault(IDCANCEL);
            return true;
        }
        if (keysym == EditWidget::kKeyTab)
        {
            m_owner->FocusNextField(m_control);
            return true;
        }
        return false;
    }
    bool OnWidgetChar(unsigned char) override { return !m_control->enabled; }
    // A press outside the field or on a disabled one is swallowed by answering true. The left
    // button also brings the keyboard focus here, and false then leaves the press to the widget
    // itself.
    bool OnWidgetButtonDown(int button, int, int, bool inside) override
    {
        if (!m_control->enabled || !inside)
            return true;
        if (button == 1)
            m_control->field->TakeFocus();
        return false;
    }
    void OnWidgetButtonUp(int) override {}
    void OnWidgetFocusIn() override {}
    void OnWidgetFocusOut() override { m_owner->Notice(m_control->id, Notify::kLeft); }
    void OnWidgetTextChanged() override { m_owner->Notice(m_control->id, Notify::kChanged); }

  private:
    DialogWindow* m_owner;
    Control* m_control;
};

DialogWindow::DialogWindow()
    : m_window(std::make_unique<X11Window>()), m_alive(std::make_shared<bool>(true))
{
}

// The flag falls before anything is torn down. A method further up the stack that called the
// handler holds its own copy, and can still read it after this object's members are gone.
DialogWindow::~DialogWindow()
{
    *m_alive = false;
    Close();
}

// The order of adding matters later: neighbouring radio buttons form a group, Tab walks the
// controls in this order, and the first match wins in Find and At. An edit control added after
// Open gets no field until the next Open.
void DialogWindow::Add(Kind kind, int id, Rect rect, const CString& text)
{
    auto c = std::make_unique<Control>();
    c->kind = kind;
    c->id = id;
    c->rect = rect;
    c->text = text;
    m_controls.push_back(std::move(c));
}

// Starts from a closed state, so an open dialog can be opened again. The result is preset to
// IDCANCEL, which is what RunModal answers when the window goes without a call of EndDialog.
bool DialogWindow::Open(const CString& title, int w, int h)
{
    Close();
    m_title = title;
    m_ended = false;
    m_result = IDCANCEL;
    m_focusTaken = false;
    const std::string utf8 = title.Str();
    if (!m_window->CreateTopLevel(w, h, utf8.c_str()))
        return false;
    // Read before the dialog takes the focus itself, which happens at the first expose event;
    // Close hands the focus back to this window.
    m_previousFocus = m_window->GetInputFocus();
    m_window->SetFixedSize(true);
    // The mask strips the alpha byte: 0xFFF0F0F0 becomes 0xF0F0F0.
    m_window->SetBackgroundColour(kFace & 0xFFFFFF);
    m_window->Centre();
    for (auto& c : m_controls)
    {
        if (c->kind != Kind::kEdit)
            continue;
        // The handler has to exist first, since the widget is constructed with a pointer to it.
        c->handler = std::make_unique<FieldHandler>(this, c.get());
        c->field = std::make_unique<EditWidget>(c->handler.get());
        if (c->field->Create(m_window->GetId(), c->rect.x, c->rect.y, c->rect.w, c->rect.h,
                             EditModel::Kind::kSingleLine))
        {
            c->field->SetFont("Tahoma", 15, 400, false);
            c->field->SetColours(0xFFFFFFFF, c->enabled ? kInk : kGreyInk);
            // Setting the text can already reach the owner as kChanged, at a time when later edit
            // controls have no field yet; GetText answers those from the control's stored text.
            const CString text = c->text;
            c->field->SetText(text.Str());
        }
    }
    m_window->Show();
    Render();
    // The callback holds a bare this, so the timer must not outlive the dialog; Close kills it.
    m_timer = UiLoop().SetTimer(0, 10, [this](uint32_t, uint32_t) { Pump(); });
    Registry().push_back(this);
    return true;
}

// Can be called on a dialog that is not open: the removal finds nothing, and the timer and the
// fields are tested first. m_result is left alone, so a result set by EndDialog survives.
void DialogWindow::Close()
{
    auto& open = Registry();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    if (m_timer)
        UiLoop().KillTimer(m_timer);
    m_timer = 0;
    m_pressed = nullptr;
    for (auto& c : m_controls)
        if (c->field)
        {
            // The field's last text stays the control's text.
            c->text = CString(c->field->Model().GetText().c_str());
            // The field goes before its handler, to which it holds a plain pointer.
            c->field.reset();
            c->handler.reset();
        }
    // The X11Window object stays: Close may come from a handler its event loop is calling.
    // (The fields are gone by now: a focus one of them had went back to the window.)
    const bool hadFocus =
        m_window->HasWindow() && m_focusTaken && m_window->GetInputFocus() == m_window->GetId();
    // The focus was queried above while the window still had its id. It is given back only if the
    // dialog itself still held it, so a focus that has moved to another window stays there.
    m_window->Destroy();
    if (hadFocus && m_previousFocus)
        m_window->GiveFocusTo(m_previousFocus);
    // Releases a RunModal that is still waiting on this dialog.
    m_ended = true;
}

// Each field is an X window with its own id, so a focus inside a field does not show up as the
// dialog window's id.
bool DialogWindow::HasFocus() const
{
    if (!m_window->HasWindow())
        return false;
    const unsigned long focus = m_window->GetInputFocus();
    if (focus == m_window->GetId())
        return true;
    for (const auto& c : m_controls)
        if (c->field && c->field->HasWindow() && c->field->GetId() == focus)
            return true;
    return false;
}

bool DialogWindow::IsOpen() const
{
    return m_window->HasWindow();
}

// Neither opens nor closes the window. After EndDialog the window is still there, and the caller
// can read the controls before calling Close.
int DialogWindow::RunModal()
{
    UiLoop().RunNestedUntil([this] { return m_ended || !IsOpen(); });
    return m_result;
}

// Only records the result and raises the flag, so a handler can call it in the middle of an event;
// the window stays up until Close.
void DialogWindow::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
}

// Where ids repeat, only the control added first can be reached by id.
DialogWindow::Control* DialogWindow::Find(int id)
{
    for (auto& c : m_controls)
        if (c->id == id)
            return c.get();
    return nullptr;
}

const DialogWindow::Control* DialogWindow::Find(int id) const
{
    // The search itself changes nothing, and the return type makes the result const again.
    return const_cast<DialogWindow*>(this)->Find(id);
}

void DialogWindow::SetText(int id, const CString& text)
{
    Control* c = Find(id);
    if (!c)
        return;
    // For an open field this copy is not what GetText reads; Close overwrites it with the field's
    // last text.
    c->text = text;
    if (c->field)
        c->field->SetText(text.Str());
    else
        Render();
}

CString DialogWindow::GetText(int id) const
{
    const Control* c = Find(id);
    if (!c)
        return CString();
    // Typing changes only the field's model, so while a field exists the model is asked and not
    // the stored text.
    if (c->field)
        return CString(c->field->Model().GetText().c_str());
    return c->text;
}

void DialogWindow::SetCheck(int id, bool checked)
{
    if (Control* c = Find(id))
    {
        c->checked = checked;
        Render();
    }
}

bool DialogWindow::GetCheck(int id) const
{
    const Control* c = Find(id);
    return c && c->checked;
}

// Counts from the control with firstId to the end of the unbroken run of radio buttons. With three
// buttons, index 1 leaves them off, on, off; an index outside the run, such as -1, clears them
// all. An id from the middle of a group leaves the buttons before it untouched.
void DialogWindow::SetRadio(int firstId, int index)
{
    auto it = std::find_if(m_controls.begin(), m_controls.end(),
                           [&](const auto& c) { return c->id == firstId; });
    for (int k = 0; it != m_controls.end() && (*it)->kind == Kind::kRadio; ++it, ++k)
        (*it)->checked = k == index;
    Render();
}

// Also -1 when the id is unknown or does not belong to a radio button, because the loop then never
// runs.
int DialogWindow::GetRadio(int firstId) const
{
    auto it = std::find_if(m_controls.begin(), m_controls.end(),
                           [&](const auto& c) { return c->id == firstId; });
    for (int k = 0; it != m_controls.end() && (*it)->kind == Kind::kRadio; ++it, ++k)
        if ((*it)->checked)
            return k;
    return -1;
}

void DialogWindow::Enable(int id, bool enabled)
{
    Control* c = Find(id);
    if (!c || c->enabled == enabled)
        return;
    c->enabled = enabled;
    // A field paints its own window, so the dialog's Render below does not show its new colours.
    if (c->field)
    {
        c->field->SetColours(enabled ? 0xFFFFFFFF : kFace, enabled ? kInk : kGreyInk);
        c->field->Render();
    }
    Render();
}

bool DialogWindow::IsEnabled(int id) const
{
    const Control* c = Find(id);
    return c && c->enabled;
}

// The numbers are stored as given; Render clamps the position and copes with an empty range.
void DialogWindow::SetProgress(int id, int low, int high, int position)
{
    if (Control* c = Find(id))
    {
        c->low = low;
        c->high = high;
        c->position = position;
        Render();
    }
}

int DialogWindow::GetProgressPosition(int id) const
{
    const Control* c = Find(id);
    return c ? c->position : 0;
}

void DialogWindow::SetPicture(int id, std::vector<uint32_t> pixels, int w, int h)
{
    if (Control* c = Find(id))
    {
        // The pixel count must match exactly: 16 x 16 needs 256 entries. Otherwise the picture is
        // dropped and the box is drawn empty. Widening to size_t before multiplying keeps large
        // sizes from overflowing int.
        const bool fits = w > 0 && h > 0 && pixels.size() == size_t(w) * size_t(h);
        c->picture = fits ? std::move(pixels) : std::vector<uint32_t>();
        c->pictureW = fits ? w : 0;
        c->pictureH = fits ? h : 0;
        Render();
    }
}

unsigned long DialogWindow::GetWindowId() const
{
    return m_window->GetId();
}

bool DialogWindow::GetControlRect(int id, Rect* rect) const
{
    const Control* c = Find(id);
    if (!c)
        return false;
    *rect = c->rect;
    return true;
}

// This is the live list: opening or closing a dialog changes it, so a loop that does either must
// work on a copy.
const std::vector<DialogWindow*>& DialogWindow::OpenDialogs()
{
    return Registry();
}

// The right and bottom edges are outside: x = 10 with w = 20 covers 10 to 29. Where controls
// overlap, the one added first gets the hit, although Render paints later ones over it.
DialogWindow::Control* DialogWindow::At(int x, int y)
{
    for (auto& c : m_controls)
        if (x >= c->rect.x && y >= c->rect.y && x < c->rect.x + c->rect.w &&
            y < c->rect.y + c->rect.h)
            return c.get();
    return nullptr;
}

// The handler may close or even destroy the dialog, so a caller that goes on afterwards must check
// its copy of m_alive before touching a member.
void DialogWindow::Notice(int id, Notify what)
{
    if (m_handler)
        m_handler(id, what);
}

// The common path for the mouse and for PressDefault. Check boxes, radio buttons and push buttons
// repaint and notify; a link goes to OpenLink without a notice, and other kinds ignore the click.
void DialogWindow::Click(Control& c)
{
    if (!c.enabled)
        return;
    if (c.kind == Kind::kCheckBox)
        c.checked = !c.checked;
    else if (c.kind == Kind::kRadio)
    {
        // The group: the run of radio buttons around this one.
        auto it = std::find_if(m_controls.begin(), m_controls.end(),
                               [&](const auto& p) { return p.get() == &c; });
        // Walks back to the first button of the run, then forward over the whole run, so exactly
        // the clicked button ends up checked. Clicking the checked one again keeps it on and still
        // notifies.
        auto first = it;
        while (first != m_controls.begin() && (*(first - 1))->kind == Kind::kRadio)
            --first;
        for (auto k = first; k != m_controls.end() && (*k)->kind == Kind::kRadio; ++k)
            (*k)->checked = k->get() == &c;
    }
    else if (c.kind == Kind::kLink)
    {
        OpenLink(c);
        return;
    }
    else if (c.kind != Kind::kButton)
        return;
    // Painted before the notice, so the new state is on screen even if the handler takes long.
    Render();
    const std::shared_ptr<bool> alive = m_alive;
    Notice(c.id, Notify::kClicked);
    // The flag has to be tested first, because the other conditions read the dialog and the
    // control, which may be gone. Without a handler, OK and Cancel end the dialog by themselves.
    if (*alive && !m_handler && c.kind == Kind::kButton && (c.id == IDOK || c.id == IDCANCEL))
        EndDialog(c.id);
}

void DialogWindow::OpenLink(Control& c)
{
    const std::string target = (c.target.IsEmpty() ? c.text : c.target).Str();
    if (target.empty())
        return;
    const std::shared_ptr<bool> alive = m_alive;
    // Opened in the caller's folder first; else once more from the target's own folder, when
    // it names one.
    const size_t slash = target.find_last_of('/');
    // "/home/docs/a.html" gives "/home/docs". A target with no slash, or with its only slash in
    // front, gives an empty folder and thus no second try.
    const std::string folder = slash != std::string::npos ? target.substr(0, slash) : "";
    std::error_code ec;
    // For a web address the part before the last slash is normally no directory, so it is tried
    // once only. The error_code overload reports a failed lookup as false instead of throwing.
    const bool opened =
        Opener()(target, std::string()) ||
        (!folder.empty() && std::filesystem::is_directory(folder, ec) && Opener()(target, folder));
    // The opener is replaceable and may have destroyed the dialog, control included. A failed
    // attempt leaves the link in its unvisited colour.
    if (!*alive || !opened)
        return;
    c.visited = true;
    Render();
}

void DialogWindow::SetLinkTarget(int id, const CString& target)
{
    if (Control* c = Find(id))
        c->target = target;
}

bool DialogWindow::IsLinkVisited(int id) const
{
    const Control* c = Find(id);
    return c && c->visited;
}

// Answers the previous opener so that a caller can put it back later; an empty function brings
// back the desktop's opener.
DialogWindow::LinkOpener DialogWindow::SetLinkOpener(LinkOpener opener)
{
    LinkOpener old = std::move(Opener());
    Opener() = opener ? std::move(opener) : LinkOpener(OpenWithDesktop);
    return old;
}

void DialogWindow::UpdateCursor(int x, int y)
{
    const Control* c = At(x, y);
    const int cursor = c && c->kind == Kind::kLink ? kHandCursor : 0;
    // Motion events come in quick succession, so the cursor is set only when it changes.
    if (cursor == m_cursorId || !m_window)
        return;
    m_cursorId = cursor;
    m_window->SetResourceCursor(cursor);
}

// Return and Escape act as a click on the button with this id. If there is none, or it is
// disabled, nothing happens: Escape does not end a dialog that lacks a Cancel button.
void DialogWindow::PressDefault(int id)
{
    Control* c = Find(id);
    if (c && c->kind == Kind::kButton && c->enabled)
        Click(*c);
}

void DialogWindow::FocusNextField(const Control* from)
{
    auto it = std::find_if(m_controls.begin(), m_controls.end(),
                           [&](const auto& c) { return c.get() == from; });
    // Visits every other control once, wrapping at the end: from index 2 of 4 it looks at 3, 0 and
    // 1. If none is an enabled field, the focus stays. Writing n + 1 < size() avoids the
    // wrap-around of size() - 1 on an empty list.
    for (size_t n = 0; n + 1 < m_controls.size(); ++n)
    {
        if (it == m_controls.end() || ++it == m_controls.end())
            it = m_controls.begin();
        if ((*it)->field && (*it)->enabled)
        {
            (*it)->field->TakeFocus();
            return;
        }
    }
}

void DialogWindow::Pump()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_window->PollEvents(
        [this, alive](const X11Event& e)
        {
            // An event handled earlier in the same batch may have closed or destroyed the dialog;
            // the remaining ones are then dropped. The flag comes first because m_window is itself
            // a member.
            if (*alive && m_window->HasWindow())
                HandleEvent(e);
        });
}

void DialogWindow::ProcessPendingEvents()
{
    const std::shared_ptr<bool> alive = m_alive;
    for (size_t i = 0; i < m_controls.size() && *alive; ++i)
        if (EditWidget* field = m_controls[i]->field.get())
        {
            field->Sync();
            field->Pump();
        }
    // Pumping a field can run the owner's handler, so the flag is tested before the window is
    // used, and again after its own Pump.
    if (*alive)
    {
        m_window->Sync();
        Pump();
        if (*alive)
            m_window->Sync(); // what the pump painted is shown before this returns
    }
}

void DialogWindow::HandleEvent(const X11Event& e)
{
    switch (e.kind)
    {
    case X11Event::kExpose:
        // X refuses the input focus to a window that is not viewable yet, so the dialog waits for
        // the first expose. The flag makes this happen once per Open; later exposes only repaint.
        if (!m_focusTaken)
        {
            m_focusTaken = true;
            Control* first = m_firstFocus ? Find(m_firstFocus) : nullptr;
            if (first && first->field && first->field->HasWindow())
                first->field->TakeFocus();
            else
                m_window->TakeFocus();
            m_window->Sync();
        }
        Render();
        break;
    case X11Event::kButtonPress:
        if (e.button == 1)
        {
            // A press beside the fields takes the focus from them (they hear they were left).
            m_window->TakeFocus();
            m_pressed = At(e.x, e.y);
            Render();
        }
        break;
    case X11Event::kMotion:
        UpdateCursor(e.x, e.y);
        break;
    case X11Event::kButtonRelease:
        if (e.button == 1)
        {
            // A click needs press and release on the same control, so moving off before letting go
            // cancels it. m_pressed is cleared first, so the repaint in Click draws the button
            // released.
            Control* c = m_pressed;
            m_pressed = nullptr;
            if (c && c == At(e.x, e.y))
                Click(*c);
        }
        break;
    case X11Event::kKey:
        // Reached when the dialog window itself has the focus; keys typed in a field go through
        // FieldHandler.
        if (e.down && (e.keysym == EditWidget::kKeyReturn || e.keysym == EditWidget::kKeyKpEnter))
            PressDefault(IDOK);
        else if (e.down && e.keysym == EditWidget::kKeyEscape)
            PressDefault(IDCANCEL);
        break;
    case X11Event::kCloseRequest:
        // The result is set before the notice, so the handler can still replace it with its own
        // EndDialog. It hears a click on IDCANCEL even if the dialog has no such button.
        EndDialog(IDCANCEL);
        Notice(IDCANCEL, Notify::kClicked);
        break;
    case X11Event::kDestroyed:
        // The result is left as it is: IDCANCEL from Open unless EndDialog set another.
        m_ended = true;
        break;
    default:
        break;
    }
}

// Redraws the whole frame each time. Without a window it returns at once, which lets the setters
// call it before Open.
void DialogWindow::Render()
{
    if (!m_window->HasWindow())
        return;
    const int w = m_window->GetWidth(), h = m_window->GetHeight();
    if (w <= 0 || h <= 0)
        return;
    m_frame.assign(size_t(w) * size_t(h), kFace);
    {
        using namespace Gdiplus;
        // Draws straight into m_frame, w * 4 bytes a row, so the vector must not be resized while
        // g exists. The block ends g before the pixels are sent.
        Graphics g(m_frame.data(), w, h, w * 4);
        Font plain("Tahoma", 13, FontStyleRegular, UnitPixel);
        Font bold("Tahoma", 13, FontStyleBold, UnitPixel);
        Font underlined("Tahoma", 13, FontStyleUnderline, UnitPixel);
        SolidBrush ink{Color(kInk)}, grey{Color(kGreyInk)}, header{Color(kHeaderInk)};
        SolidBrush white{Color(0xFFFFFFFF)}, bar{Color(kBar)};
        Pen frame(Color(kFrame), 1);
        StringFormat centred;
        centred.SetAlignment(StringAlignmentCenter);
        centred.SetLineAlignment(StringAlignmentCenter);
        for (const auto& c : m_controls)
        {
            const REAL x = REAL(c->rect.x), y = REAL(c->rect.y);
            const REAL cw = REAL(c->rect.w), ch = REAL(c->rect.h);
            const SolidBrush* text = c->enabled ? &ink : &grey;
            const std::string s = c->text.Str();
            switch (c->kind)
            {
            case Kind::kText:
                g.DrawString(s.c_str(), -1, &plain, RectF(x, y, cw, ch), nullptr, text);
                break;
            case Kind::kHeader:
                g.DrawString(s.c_str(), -1, &bold, PointF(x, y), nullptr, &header);
                break;
            case Kind::kLink:
            {
                SolidBrush link{Color(c->visited ? kVisitedLinkInk : kLinkInk)};
                g.DrawString(s.c_str(), -1, &underlined, RectF(x, y, cw, ch), nullptr, &link);
                break;
            }
            case Kind::kCheckBox:
            case Kind::kRadio:
            {
                // Centres the 13-pixel box in the height of the control: a height of 20 puts it
                // 3.5 pixels down.
                const REAL by = y + (ch - kBox) / 2;
                if (c->kind == Kind::kCheckBox)
                {
                    g.FillRectangle(&white, x, by, REAL(kBox), REAL(kBox));
                    // The 1-pixel pen is centred on its path, so an outline from x + 0.5 to x +
                    // 12.5 spans x to x + 13, the same area as the fill.
                    g.DrawRectangle(&frame, x + 0.5f, by + 0.5f, REAL(kBox - 1), REAL(kBox - 1));
                    if (c->checked)
                    {
                        Pen tick(Color(c->enabled ? kInk : kGreyInk), 2);
                        const PointF points[3] = {PointF(x + 3, by + 6.5f),
                                                  PointF(x + 5.5f, by + 9.5f),
                                                  PointF(x + 10, by + 3.5f)};
                        g.DrawLines(&tick, points, 3);
                    }
                }
                else
                {
                    g.FillEllipse(&white, x, by, REAL(kBox), REAL(kBox));
                    g.DrawEllipse(&frame, x + 0.5f, by + 0.5f, REAL(kBox - 1), REAL(kBox - 1));
                    // The dot is 6 wide with 3.5 on either side, which adds up to the 13 of the
                    // box.
                    if (c->checked)
                        g.FillEllipse(text, x + 3.5f, by + 3.5f, 6, 6);
                }
                // The label starts 18 pixels in, 13 for the box and 5 for the gap, and its width
                // shrinks by as much.
                g.DrawString(s.c_str(), -1, &plain, RectF(x + kBox + 5, y, cw - kBox - 5, ch),
                             nullptr, text);
                break;
            }
            case Kind::kButton:
            {
                SolidBrush face{Color(m_pressed == c.get() ? 0xFFCCE4F7 : 0xFFE1E1E1)};
                g.FillRectangle(&face, x, y, cw, ch);
                Pen edge(Color(c->enabled ? 0xFFADADAD : 0xFFBFBFBF), 1);
                g.DrawRectangle(&edge, x + 0.5f, y + 0.5f, cw - 1, ch - 1);
                g.DrawString(s.c_str(), -1, &plain, RectF(x, y, cw, ch), &centred, text);
                break;
            }
            case Kind::kPicture:
                g.DrawRectangle(&frame, x + 0.5f, y + 0.5f, cw - 1, ch - 1);
                if (!c->picture.empty())
                {
                    // The pixels are row by row from the top: in a picture 3 wide, (1, 1) is entry
                    // 4.
                    Bitmap picture(c->pictureW, c->pictureH, PixelFormat32bppARGB);
                    for (int py = 0; py < c->pictureH; ++py)
                        for (int px = 0; px < c->pictureW; ++px)
                            picture.SetPixel(px, py,
                                             Color(c->picture[size_t(py) * c->pictureW + px]));
                    // The picture is fitted into a centred square whatever its own proportions: a
                    // box of 100 x 60 gives a side of 56, placed 22 from the left and 2 from the
                    // top.
                    const REAL side = std::min(cw, ch) - 4;
                    g.DrawImage(&picture,
                                RectF(x + (cw - side) / 2, y + (ch - side) / 2, side, side));
                }
                break;
            case Kind::kProgress:
            {
                g.FillRectangle(&white, x, y, cw, ch);
                g.DrawRectangle(&frame, x + 0.5f, y + 0.5f, cw - 1, ch - 1);
                // For 0 to 200 at position 50, part is 0.25, and a control 104 wide gets a bar of
                // (104 - 4) * 0.25 = 25 pixels. Positions outside the range are clamped, and a
                // range that is empty or reversed draws no bar instead of dividing by zero.
                const int span = c->high - c->low;
                const REAL part =
                    span > 0 ? REAL(std::clamp(c->position - c->low, 0, span)) / REAL(span) : 0;
                if (part > 0)
                    g.FillRectangle(&bar, x + 2, y + 2, (cw - 4) * part, ch - 4);
                break;
            }
            // The outline lies one pixel outside the control's rectangle, because the field's
            // child window covers everything inside it.
            case Kind::kEdit:
                // The field draws itself; a frame around it.
                g.DrawRectangle(&frame, x - 0.5f, y - 0.5f, cw + 1, ch + 1);
                break;
            }
        }
    }
    m_window->PutPixels(m_frame.data(), w, h);
}
} // namespace kestrune
