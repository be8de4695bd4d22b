// The edit widget: an edit model in a child X window (see EditWidget.h).
#include "platform/x11/EditWidget.h"

#include "platform/gdiplus/Gdiplus.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>

namespace kestrune
{
namespace
{
// X events are polled by a timer at this period, and repaints wait for the same tick.
constexpr uint32_t kTickMs = 10;
constexpr uint32_t kSelectionBack = 0xFF3399FF;
constexpr uint32_t kSelectionText = 0xFFFFFFFF;
constexpr char kPasswordGlyph = '\x95'; // the bullet of Windows-1252
// Arial's ascent and descent together are 1.15 of its em: a GDI cell height is em x 1.15.
constexpr float kCellPerEm = 1.15f;
// PositionAt, KeepCaretInView and Render all count this margin; they must agree, or clicks and the
// drawn caret drift apart.
constexpr int kLeftMargin = 1;
} // namespace

// No X window exists until Create. The handler is called without a null test, so it must be valid
// whenever events or text changes can occur.
EditWidget::EditWidget(IEditWidgetHandler* handler)
    : m_handler(handler), m_window(std::make_unique<X11Window>()),
      m_alive(std::make_shared<bool>(true))
{
}

// The flag is cleared before teardown. Pump, HandleEvent and Changed hold their own reference to
// it, so they can still read it after a handler has deleted the widget.
EditWidget::~EditWidget()
{
    *m_alive = false;
    Destroy();
}

bool EditWidget::Create(unsigned long parent, int x, int y, int w, int h, EditModel::Kind kind)
{
    // Creating again starts from an empty model and no scroll, but keeps the font and colours set
    // earlier.
    Destroy();
    m_model = EditModel(kind);
    m_scrollX = m_scrollY = 0;
    m_dragging = false;
    if (!m_window->Create(parent, x, y, w, h))
        return false;
    m_window->SetTextCursor();
    // The callback captures this, so the timer must not outlive the widget; Destroy kills it.
    m_timer = UiLoop().SetTimer(0, kTickMs, [this](uint32_t, uint32_t) { Pump(); });
    Render();
    return true;
}

// Also runs when nothing was created, from Create and the destructor. It leaves the alive flag
// set, so the widget can be created again; callers inside event handling detect this case through
// HasWindow.
void EditWidget::Destroy()
{
    if (m_timer)
        UiLoop().KillTimer(m_timer);
    m_timer = 0;
    m_wantGrab = false;
    m_dragging = false;
    m_window->UngrabPointer();
    m_window->Destroy();
}

bool EditWidget::HasWindow() const
{
    return m_window->HasWindow();
}

unsigned long EditWidget::GetId() const
{
    return m_window->GetId();
}

int EditWidget::GetWidth() const
{
    return m_window->GetWidth();
}

int EditWidget::GetHeight() const
{
    return m_window->GetHeight();
}

void EditWidget::SetText(const std::string& text)
{
    m_model.SetText(text);
    // Text set by the program is reported to the handler just like typing, even when it equals the
    // old text. A handler that sets the text on every such report would recurse.
    Changed(true);
}

void EditWidget::SetSelection(long start, long end)
{
    m_model.SetSelection(start, end);
    Changed(false);
}

void EditWidget::SetFont(const std::string& face, int cellHeight, int weight, bool italic)
{
    m_face = face;
    // At least 1, because PositionAt divides by the line height.
    m_cellHeight = std::max(cellHeight, 1);
    m_weight = weight;
    m_italic = italic;
    Changed(false);
}

void EditWidget::SetColours(uint32_t back, uint32_t text)
{
    m_back = back;
    m_text = text;
    Changed(false);
}

void EditWidget::TakeFocus()
{
    m_window->TakeFocus();
}

void EditWidget::WantPointerGrab(bool want)
{
    // The wish is remembered because X can refuse a grab, for instance while the window is not yet
    // viewable. Pump tries again at each tick until it holds.
    m_wantGrab = want;
    if (want)
        m_window->GrabPointer();
    else
        m_window->UngrabPointer();
}

bool EditWidget::HasPointerGrab() const
{
    return m_window->HasPointerGrab();
}

void EditWidget::Sync()
{
    if (m_window)
        m_window->Sync();
}

void EditWidget::Pump()
{
    std::vector<X11Event> events;
    // The events are collected first and handled afterwards, so a handler that destroys the window
    // does not do so in the middle of PollEvents.
    m_window->PollEvents([&](const X11Event& e) { events.push_back(e); });
    const std::shared_ptr<bool> alive = m_alive;
    for (const X11Event& e : events)
    {
        HandleEvent(e);
        // The local copy of the flag is read first: once it is false, no member may be touched,
        // not even through HasWindow.
        if (!*alive || !HasWindow())
            return;
    }
    if (m_wantGrab && !m_window->HasPointerGrab())
        m_window->GrabPointer();
    if (m_dirty)
        Render();
}

void EditWidget::HandleEvent(const X11Event& e)
{
    const std::shared_ptr<bool> alive = m_alive;
    auto gone = [&] { return !*alive || !HasWindow(); };
    switch (e.kind)
    {
    case X11Event::kKey:
        if (!e.down)
            return;
        // The handler sees the key first, and the model acts only if it declines. The characters
        // below are offered separately, even when the handler took the key.
        if (!m_handler->OnWidgetKeyDown(e.keysym, e.modifiers))
        {
            if (gone())
                return;
            DefaultKeyDown(e.keysym, e.modifiers);
        }
        for (const char* c = e.text; *c && !gone(); ++c)
        {
            const auto ch = static_cast<unsigned char>(*c);
            if (m_handler->OnWidgetChar(ch) || gone())
                continue;
            // Control characters other than the line break were keys (handled above).
            if (ch >= 0x20 || (ch == '\r' && m_model.IsMultiLine()))
                Changed(m_model.InsertText(std::string(1, static_cast<char>(ch))));
        }
        return;
    case X11Event::kButtonPress:
    {
        // While the pointer is grabbed, presses outside the window arrive too. The handler hears
        // of them, but they must not move the caret.
        const bool inside = e.x >= 0 && e.y >= 0 && e.x < GetWidth() && e.y < GetHeight();
        if (m_handler->OnWidgetButtonDown(e.button, e.x, e.y, inside) || gone())
            return;
        if (inside)
            DefaultButtonDown(e.button, e.x, e.y, e.modifiers);
        return;
    }
    case X11Event::kMotion:
        if (m_dragging)
        {
            // The anchor stays where the press put it, so dragging stretches the selection.
            m_model.MoveCaret(PositionAt(e.x, e.y), true);
            Changed(false);
        }
        return;
    case X11Event::kButtonRelease:
        // The drag ends before the handler runs, because the handler may delete the widget.
        if (e.button == 1)
            m_dragging = false;
        m_handler->OnWidgetButtonUp(e.button);
        return;
    case X11Event::kFocusIn:
    case X11Event::kFocusOut:
        // The state is stored before the call for the same reason; it decides whether Render draws
        // the caret.
        m_focused = e.kind == X11Event::kFocusIn;
        m_dirty = true;
        if (m_focused)
            m_handler->OnWidgetFocusIn();
        else
            m_handler->OnWidgetFocusOut();
        return;
    case X11Event::kExpose:
        m_dirty = true;
        return;
    default:
        return;
    }
}

void EditWidget::DefaultKeyDown(unsigned long keysym, unsigned modifiers)
{
    using Key = EditModel::Key;
    const bool shift = modifiers & X11Event::kShift;
    const bool control = modifiers & X11Event::kControl;
    if (control)
    {
        switch (keysym)
        {
        case XK_a:
            m_model.SelectAll();
            Changed(false);
            return;
        case XK_c:
        case XK_Insert:
            m_model.Copy();
            return;
        case XK_x:
            Changed(m_model.Cut());
            return;
        case XK_v:
            Changed(m_model.Paste());
            return;
        // Other Control combinations go on to the keys below, where Control turns Home and End
        // into the start and end of the whole text.
        default:
            break;
        }
    }
    // Returns even when nothing was cut, so Shift+Delete without a selection does not fall through
    // to deleting the next character.
    if (shift && keysym == XK_Delete)
        return Changed(m_model.Cut());
    if (shift && keysym == XK_Insert)
        return Changed(m_model.Paste());
    Key key;
    switch (keysym)
    {
    case XK_Left:
    case XK_KP_Left:
        key = Key::kLeft;
        break;
    case XK_Right:
    case XK_KP_Right:
        key = Key::kRight;
        break;
    case XK_Up:
    case XK_KP_Up:
        key = Key::kUp;
        break;
    case XK_Down:
    case XK_KP_Down:
        key = Key::kDown;
        break;
    case XK_Home:
    case XK_KP_Home:
        key = Key::kHome;
        break;
    case XK_End:
    case XK_KP_End:
        key = Key::kEnd;
        break;
    case XK_BackSpace:
        key = Key::kBackspace;
        break;
    case XK_Delete:
    case XK_KP_Delete:
        key = Key::kDelete;
        break;
    // Return has no case here. It reaches the text as a CR character in HandleEvent, and mapping
    // it as well would insert two breaks.
    default:
        return;
    }
    Changed(m_model.KeyDown(key, shift, control));
}

void EditWidget::DefaultButtonDown(int button, int x, int y, unsigned modifiers)
{
    if (button != 1)
        return; // the wheel and the other buttons do nothing in a text box
    // Shift keeps the old anchor, so a shifted click selects from there to the click.
    m_model.MoveCaret(PositionAt(x, y), (modifiers & X11Event::kShift) != 0);
    m_dragging = true;
    Changed(false);
}

// Each edit or caret move ends here. It only marks the widget dirty, so several changes within one
// tick cost a single Render. The handler is called last because it may delete the widget; callers
// must check before using members again.
void EditWidget::Changed(bool textChanged)
{
    m_dirty = true;
    KeepCaretInView();
    if (textChanged)
    {
        const std::shared_ptr<bool> alive = m_alive;
        m_handler->OnWidgetTextChanged();
        if (!*alive)
            return;
    }
}

// ---- drawing ----

std::string EditWidget::Shown(size_t from, size_t to) const
{
    const std::string& text = m_model.GetText();
    to = std::min(to, text.size());
    from = std::min(from, to);
    // One bullet per byte keeps text offsets and shown offsets equal, so measuring and hit testing
    // work unchanged for passwords.
    if (m_model.GetKind() == EditModel::Kind::kPassword)
        return std::string(to - from, kPasswordGlyph);
    return text.substr(from, to - from);
}

namespace
{
std::unique_ptr<Gdiplus::Font> MakeFont(const std::string& face, int cellHeight, int weight,
                                        bool italic)
{
    int style = Gdiplus::FontStyleRegular;
    if (weight >= 700)
        style |= Gdiplus::FontStyleBold;
    if (italic)
        style |= Gdiplus::FontStyleItalic;
    // A cell height of 23 gives an em of 23 / 1.15 = 20 pixels.
    return std::make_unique<Gdiplus::Font>(
        face.c_str(), static_cast<float>(cellHeight) / kCellPerEm, style, Gdiplus::UnitPixel);
}
} // namespace

// The advance of the text; a mark after it keeps trailing blanks counted.
float EditWidget::TextWidth(const std::string& shown) const
{
    if (shown.empty())
        return 0;
    const auto font = MakeFont(m_face, m_cellHeight, m_weight, m_italic);
    // Made very wide so that a line of ordinary length is measured without wrapping.
    const Gdiplus::RectF layout(0, 0, 100000, 1000);
    auto measure = [&](const std::string& s)
    {
        Gdiplus::RectF box;
        Gdiplus::Graphics::MeasureStringStatic(s.c_str(), static_cast<int>(s.size()), font.get(),
                                               layout, Gdiplus::StringFormat::GenericTypographic(),
                                               &box);
        return box.Width;
    };
    return std::max(0.0f, measure(shown + "|") - measure("|"));
}

int EditWidget::LineHeight() const
{
    return m_cellHeight;
}

size_t EditWidget::PositionAt(int x, int y) const
{
    size_t line = 0;
    if (m_model.IsMultiLine())
    {
        const float row = std::floor((static_cast<float>(y) + m_scrollY) / LineHeight());
        line = row <= 0 ? 0 : std::min(static_cast<size_t>(row), m_model.LineCount() - 1);
    }
    const size_t start = m_model.LineStart(line), end = m_model.LineEnd(line);
    const float target = static_cast<float>(x) + m_scrollX - kLeftMargin;
    size_t best = start;
    // The line's start has width 0, so its distance is the target itself.
    float bestDistance = std::fabs(target);
    for (size_t p = start + 1; p <= end; ++p)
    {
        // Finds the boundary nearest to the click. With boundaries at 0, 8 and 16 and a target of
        // 13, the distances are 13, 5 and 3, so the third wins; a tie keeps the earlier one. Each
        // step measures the prefix again, so long lines cost more.
        const float d = std::fabs(target - TextWidth(Shown(start, p)));
        if (d < bestDistance)
        {
            bestDistance = d;
            best = p;
        }
    }
    return best;
}

void EditWidget::KeepCaretInView()
{
    const int w = GetWidth(), h = GetHeight();
    if (w <= 0)
        return;
    const size_t caret = m_model.GetCaret();
    const size_t line = m_model.LineOf(caret);
    const float x = TextWidth(Shown(m_model.LineStart(line), caret));
    // Leaves both margins and the caret's own pixel. At width 100 the room is 97: a caret at 150
    // scrolls to 53 and is drawn at 1 - 53 + 150 = 98, still inside.
    const float room = static_cast<float>(std::max(w - 2 * kLeftMargin - 1, 1));
    if (x - m_scrollX > room)
        m_scrollX = x - room;
    if (x < m_scrollX)
        m_scrollX = x;
    if (m_model.IsMultiLine())
    {
        const float top = static_cast<float>(line) * LineHeight();
        if (top + LineHeight() - m_scrollY > h)
            m_scrollY = top + LineHeight() - h;
        // Tested after the bottom edge, so when the widget is lower than one line, the top of the
        // line wins.
        if (top < m_scrollY)
            m_scrollY = top;
    }
    else
        m_scrollY = 0;
}

void EditWidget::Render()
{
    m_dirty = false;
    const int w = GetWidth(), h = GetHeight();
    if (!HasWindow() || w <= 0 || h <= 0)
        return;
    // One 32-bit pixel per element, matching the stride of w * 4 below.
    m_frame.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    {
        Gdiplus::Graphics g(m_frame.data(), w, h, w * 4);
        g.Clear(Gdiplus::Color(m_back));
        g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
        const auto font = MakeFont(m_face, m_cellHeight, m_weight, m_italic);
        const Gdiplus::SolidBrush ink{Gdiplus::Color(m_text)};
        const Gdiplus::SolidBrush selectionBack{Gdiplus::Color(kSelectionBack)};
        const Gdiplus::SolidBrush selectionInk{Gdiplus::Color(kSelectionText)};
        const auto* format = Gdiplus::StringFormat::GenericTypographic();
        const size_t lines = m_model.IsMultiLine() ? m_model.LineCount() : 1;
        const size_t selStart = m_model.SelectionStart(), selEnd = m_model.SelectionEnd();
        for (size_t line = 0; line < lines; ++line)
        {
            const float top = static_cast<float>(line) * LineHeight() - m_scrollY;
            // Lines wholly above or below the window are skipped before any measuring.
            if (top >= h || top + LineHeight() <= 0)
                continue;
            const size_t start = m_model.LineStart(line), end = m_model.LineEnd(line);
            const std::string shown = Shown(start, end);
            const float left = kLeftMargin - m_scrollX;
            const Gdiplus::PointF origin(left, top);
            g.DrawString(shown.c_str(), static_cast<int>(shown.size()), font.get(), origin, format,
                         &ink);
            // The part of the selection on this line: bytes 15 to 30 against a line of 10 to 20
            // give 15 to 20. An empty line inside the selection gets no band.
            const size_t a = std::max(selStart, start), b = std::min(selEnd, end);
            if (a < b)
            {
                const float x0 = left + TextWidth(Shown(start, a));
                const float x1 = left + TextWidth(Shown(start, b));
                const Gdiplus::RectF band(x0, top, x1 - x0, static_cast<float>(LineHeight()));
                g.FillRectangle(&selectionBack, band);
                g.SetClip(band);
                // The whole line is drawn again from the same origin and clipped to the band, so
                // the selected glyphs fall exactly on the ones beneath.
                g.DrawString(shown.c_str(), static_cast<int>(shown.size()), font.get(), origin,
                             format, &selectionInk);
                g.ResetClip();
            }
            const size_t caret = m_model.GetCaret();
            // LineOf places a caret standing before a break on the line it ends, so just one line
            // draws it.
            if (m_focused && !m_model.HasSelection() && m_model.LineOf(caret) == line)
            {
                const float cx = std::floor(left + TextWidth(Shown(start, caret)));
                g.FillRectangle(&ink, Gdiplus::RectF(cx, top, 1, static_cast<float>(LineHeight())));
            }
        }
    }
    // Sent after the block has closed, so the Graphics object is finished with the buffer.
    m_window->PutPixels(m_frame.data(), w, h);
}
} // namespace kestrune
