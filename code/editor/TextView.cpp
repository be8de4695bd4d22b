// The code editor's view (see TextView.h).
#include "code/editor/TextView.h"
#include "gui/DialogWindow.h"

#include "platform/gdiplus/Gdiplus.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Win1252.h"
#include "platform/x11/EditModel.h"
#include "platform/x11/X11Window.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t kTickMs = 10;
constexpr int kWheelLines = 3;
constexpr int kClipboardWaitMs = 500;

// The marks of a flagged line in the margin: circle, character and its colour.
struct FlagMark
{
    uint32_t circle;
    char glyph;
    uint32_t ink;
};

// The lowest non-empty flag group decides; bits 21 to 30 show the digit of their lowest bit.
bool MarkOf(uint32_t flags, FlagMark* mark)
{
    if (flags & 0x000000FFu)
        *mark = {0xFFDC0000, '!', 0xFFFFFFFF};
    else if (flags & 0x0000FF00u)
        *mark = {0xFFDCDC00, '?', 0xFF000000};
    else if (flags & 0x001F0000u)
        *mark = {0xFF0000DC, '?', 0xFFFFFFFF};
    else if (flags & 0x7FE00000u)
    {
        int bit = 21;
        while (!(flags & (1u << bit)))
            ++bit;
        *mark = {0xFFDCDCDC, static_cast<char>('0' + (bit - 21)), 0xFF969696};
    }
    else
        return false;
    return true;
}

int Digits(int n)
{
    int d = 1;
    while (n >= 10)
    {
        n /= 10;
        ++d;
    }
    return d;
}

bool Before(TextBuffer::Position a, TextBuffer::Position b)
{
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}
} // namespace

namespace
{
class X11ViewWindow final : public ITextViewWindow
{
  public:
    bool Create(unsigned long parent, int x, int y, int w, int h) override
    {
        if (!m_window.Create(parent, x, y, w, h))
            return false;
        m_window.SetTextCursor();
        return true;
    }
    void Destroy() override { m_window.Destroy(); }
    bool HasWindow() const override { return m_window.HasWindow(); }
    unsigned long GetId() const override { return m_window.GetId(); }
    int GetWidth() const override { return m_window.GetWidth(); }
    int GetHeight() const override { return m_window.GetHeight(); }
    void Hide() override { m_window.Hide(); }
    void TakeFocus() override { m_window.TakeFocus(); }
    void PollEvents(const std::function<void(const kestrune::X11Event&)>& handler) override
    {
        m_window.PollEvents(handler);
    }
    void PutPixels(const uint32_t* pixels, int w, int h) override
    {
        m_window.PutPixels(pixels, w, h);
    }
    void OwnClipboardText(const std::string& utf8) override
    {
        const std::vector<uint8_t> bytes(utf8.begin(), utf8.end());
        m_window.OwnClipboard({{"UTF8_STRING", bytes}, {"text/plain;charset=utf-8", bytes}});
    }
    bool ReadClipboardText(std::string* utf8) override
    {
        std::vector<uint8_t> bytes;
        if (!m_window.ReadClipboard("UTF8_STRING", &bytes, kClipboardWaitMs))
            return false;
        utf8->assign(bytes.begin(), bytes.end());
        return true;
    }

  private:
    kestrune::X11Window m_window;
};
} // namespace

TextView::TextView()
    : m_makeWindow([] { return std::make_unique<X11ViewWindow>(); }),
      m_alive(std::make_shared<bool>(true))
{
}

TextView::~TextView()
{
    *m_alive = false;
    DestroyViewWindow();
}

// ---- looks ----

void TextView::SetFont(const std::string& face, int pixels)
{
    pixels = std::max(pixels, 1);
    if (face == m_face && pixels == m_fontPixels && m_font)
        return;
    m_face = face;
    m_fontPixels = pixels;
    m_font.reset();
    m_charWidth = -1;
    m_lineHeight = -1;
    m_dirty = true;
}

const Gdiplus::Font& TextView::TextFont() const
{
    if (!m_font)
        m_font = std::make_unique<Gdiplus::Font>(m_face.c_str(), static_cast<float>(m_fontPixels),
                                                 Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    return *m_font;
}

float TextView::CharWidth() const
{
    if (m_charWidth < 0)
    {
        float advance = 0, height = 0;
        Gdiplus::Graphics::MeasureCellStatic(&TextFont(), &advance, &height);
        m_charWidth = advance > 0 ? advance : 0.6f * static_cast<float>(m_fontPixels);
        m_lineHeight = std::max(1, static_cast<int>(std::ceil(height - 0.01f)));
    }
    return m_charWidth;
}

int TextView::LineHeight() const
{
    if (m_lineHeight < 0)
        CharWidth();
    return m_lineHeight;
}

int TextView::MarginWidth() const
{
    if (!m_marginShown)
        return 0;
    const int digits = std::max(3, Digits(m_buffer.GetLineCount()));
    const float cw = CharWidth();
    // The numbers, or a flag's circle, with half a cell either side, and the edge line.
    const float inner = std::max(digits * cw, 0.9f * static_cast<float>(LineHeight()));
    return static_cast<int>(std::ceil(inner + cw)) + 1;
}

float TextView::TextLeft() const
{
    return static_cast<float>(MarginWidth()) + std::ceil(0.5f * CharWidth());
}

uint32_t TextView::FlagTint(uint32_t flags)
{
    if (flags & 0x000000FFu)
        return 0xFFFFF0F0;
    if (flags & 0x0000FF00u)
        return 0xFFFFEB6E;
    if (flags & 0x001F0000u)
        return 0xFFD2EBFF;
    if (flags & 0xFFE00000u)
        return (flags & 0x80000000u) ? 0xFFEBF5EB : 0xFFF0F0F0;
    return 0;
}

// ---- the view ----

void TextView::ScrollToLine(int line)
{
    m_topLine = std::clamp(line, 0, m_buffer.GetLineCount() - 1);
    m_dirty = true;
}

int TextView::LinesThatFit(int height) const
{
    return height > 0 ? height / LineHeight() : 0;
}

int TextView::VisibleLineCount() const
{
    return HasWindow() ? LinesThatFit(m_window->GetHeight()) : m_paintedLines;
}

namespace
{
TextBuffer::Position ClampInto(const TextBuffer& b, TextBuffer::Position p)
{
    p.line = std::clamp(p.line, 0, b.GetLineCount() - 1);
    p.column = std::clamp(p.column, 0, static_cast<int>(b.GetLine(p.line).size()));
    return p;
}
} // namespace

void TextView::SetSelection(Position anchor, Position caret)
{
    m_anchor = ClampInto(m_buffer, anchor);
    m_caret = ClampInto(m_buffer, caret);
    m_dirty = true;
    EnsureCaretVisible();
}

void TextView::SelectAll()
{
    const int last = m_buffer.GetLineCount() - 1;
    SetSelection({0, 0}, {last, static_cast<int>(m_buffer.GetLine(last).size())});
}

std::string TextView::GetSelectedText() const
{
    Position a = m_anchor, b = m_caret;
    if (Before(b, a))
        std::swap(a, b);
    std::string out;
    for (int line = a.line; line <= b.line; ++line)
    {
        const std::string& text = m_buffer.GetLine(line);
        const size_t from = line == a.line ? static_cast<size_t>(a.column) : 0;
        const size_t to = line == b.line ? static_cast<size_t>(b.column) : text.size();
        out.append(text, from, to - std::min(from, to));
        if (line < b.line)
            out += "\r\n";
    }
    return out;
}

TextView::Position TextView::PositionAt(int x, int y) const
{
    const int row = y < 0 ? -1 : y / LineHeight();
    Position p;
    p.line = std::clamp(m_topLine + row, 0, m_buffer.GetLineCount() - 1);
    const float cw = CharWidth();
    const float column = cw > 0 ? (static_cast<float>(x) - TextLeft() + m_scrollX) / cw : 0;
    p.column = std::clamp(static_cast<int>(std::lround(column)), 0,
                          static_cast<int>(m_buffer.GetLine(p.line).size()));
    return p;
}

void TextView::MoveCaret(Position to, bool extend)
{
    m_caret = ClampInto(m_buffer, to);
    if (!extend)
        m_anchor = m_caret;
    m_dirty = true;
    EnsureCaretVisible();
}

void TextView::EnsureCaretVisible()
{
    if (!HasWindow())
        return;
    const int visible = std::max(1, VisibleLineCount());
    if (m_caret.line < m_topLine)
        m_topLine = m_caret.line;
    else if (m_caret.line >= m_topLine + visible)
        m_topLine = m_caret.line - visible + 1;
    const float x = static_cast<float>(m_caret.column) * CharWidth();
    const float room = std::max(CharWidth(), static_cast<float>(m_window->GetWidth()) - TextLeft() -
                                                 CharWidth() - kScrollBarWidth);
    if (x - m_scrollX > room)
        m_scrollX = x - room;
    if (x < m_scrollX)
        m_scrollX = std::max(0.0f, x - 4 * CharWidth());
}

// ---- edits ----

void TextView::Changed()
{
    m_dirty = true;
    EnsureCaretVisible();
}

void TextView::ReplaceSelection(const std::string& text, int action)
{
    if (!HasSelection() && text.empty())
        return;
    Position a = m_anchor, b = m_caret;
    if (Before(b, a))
        std::swap(a, b);
    m_buffer.BeginGroup();
    if (!(a == b))
        m_buffer.Delete(a, b);
    Position at = a;
    if (!text.empty())
        at = m_buffer.Insert(a, text);
    m_buffer.EndGroup();
    m_caret = m_anchor = at;
    Changed();
    OnEditOperation(action, text);
}

void TextView::Deleted(Position from, Position to, int action)
{
    m_buffer.Delete(from, to);
    m_caret = m_anchor = from;
    Changed();
    OnEditOperation(action, std::string());
}

void TextView::Type(const std::string& typed)
{
    std::string text;
    // Columns are counted from the selection's start, where the text goes.
    Position at = Before(m_caret, m_anchor) ? m_caret : m_anchor;
    int column = at.column;
    for (char c : typed)
    {
        if (c == '\r' || c == '\n')
        {
            const std::string& line = m_buffer.GetLine(at.line);
            size_t indent = 0;
            while (indent < line.size() && indent < static_cast<size_t>(at.column) &&
                   (line[indent] == ' ' || line[indent] == '\t'))
                ++indent;
            text += "\r\n";
            text.append(line, 0, indent);
            column = static_cast<int>(indent);
        }
        else if (c == '\t')
        {
            const int spaces = kTabSize - column % kTabSize;
            text.append(static_cast<size_t>(spaces), ' ');
            column += spaces;
        }
        else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
        {
            text += c;
            ++column;
        }
    }
    ReplaceSelection(text, kActionTyping);
}

void TextView::Backspace()
{
    if (HasSelection())
        return ReplaceSelection(std::string(), kActionDeleteSelection);
    Position from = m_caret;
    if (from.column > 0)
        --from.column;
    else if (from.line > 0)
        from = {from.line - 1, static_cast<int>(m_buffer.GetLine(from.line - 1).size())};
    else
        return;
    Deleted(from, m_caret, kActionBackspace);
}

void TextView::DeleteForward()
{
    if (HasSelection())
        return ReplaceSelection(std::string(), kActionDelete);
    Position to = m_caret;
    if (to.column < static_cast<int>(m_buffer.GetLine(to.line).size()))
        ++to.column;
    else if (to.line + 1 < m_buffer.GetLineCount())
        to = {to.line + 1, 0};
    else
        return;
    Deleted(m_caret, to, kActionDelete);
}

void TextView::OnEditCopy()
{
    if (HasSelection())
        CopyToClipboard();
}

void TextView::OnEditCut()
{
    if (!HasSelection())
        return;
    CopyToClipboard();
    ReplaceSelection(std::string(), kActionCut);
}

void TextView::OnEditPaste()
{
    PasteText(ReadClipboard());
}

void TextView::PasteText(const std::string& text)
{
    ReplaceSelection(text, kActionPaste);
}

void TextView::OnEditUndo()
{
    Position caret;
    if (m_buffer.Undo(&caret))
    {
        m_caret = m_anchor = ClampInto(m_buffer, caret);
        Changed();
    }
}

void TextView::OnEditRedo()
{
    Position caret;
    if (m_buffer.Redo(&caret))
    {
        m_caret = m_anchor = ClampInto(m_buffer, caret);
        Changed();
    }
}

// The process's clipboard (shared with the edit boxes) and the desktop's CLIPBOARD, which
// gets the text with "\n" line breaks as UTF-8.
void TextView::CopyToClipboard() const
{
    const std::string text = GetSelectedText();
    kestrune::EditModel::Clipboard() = text;
    if (!HasWindow())
        return;
    std::string unix;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            unix += text[i];
    m_window->OwnClipboardText(kestrune::Win1252ToUtf8(unix));
}

std::string TextView::ReadClipboard() const
{
    std::string utf8;
    if (!HasWindow() || !m_window->ReadClipboardText(&utf8))
        return kestrune::EditModel::Clipboard();
    // Other programs break lines with a lone "\n", which the buffer keeps as a character.
    const std::string text = kestrune::Utf8ToWin1252(utf8);
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            lines += '\r';
        lines += text[i];
    }
    return lines;
}

// ---- the window ----

bool TextView::CreateViewWindow(unsigned long parent, int x, int y, int w, int h)
{
    DestroyViewWindow();
    m_window.reset();
    if (m_makeWindow)
        m_window = m_makeWindow();
    if (!m_window || !m_window->Create(parent, x, y, w, h))
        return false;
    m_scrollX = 0;
    m_dragging = false;
    m_hasFocus = false;
    if (m_window->IsPumped())
        m_timer = kestrune::UiLoop().SetTimer(0, kTickMs, [this](uint32_t, uint32_t) { Pump(); });
    Render();
    return true;
}

bool TextView::HasWindow() const
{
    return m_window && m_window->HasWindow();
}

unsigned long TextView::GetWindowId() const
{
    return HasWindow() ? m_window->GetId() : 0;
}

void TextView::DestroyViewWindow()
{
    if (m_timer)
        kestrune::UiLoop().KillTimer(m_timer);
    m_timer = 0;
    m_hasFocus = false;
    m_dragging = false;
    m_thumbGrip = -1;
    m_focusInDialog = false;
    CloseDialog();
    // The window object stays until the next window or the view's end: the call may come from
    // inside the handling of the window's own events.
    if (m_window)
        m_window->Destroy();
}

void TextView::HideWindow()
{
    if (HasWindow())
        m_window->Hide();
}

void TextView::TakeFocus()
{
    if (HasWindow())
        m_window->TakeFocus();
}

void TextView::LeftButtonDown(int x, int y, bool shift)
{
    MoveCaret(PositionAt(x, y), shift);
    m_dragging = true;
}

void TextView::Pump()
{
    if (!HasWindow())
        return;
    WatchDialogFocus();
    if (!HasWindow())
        return;
    std::vector<kestrune::X11Event> events;
    m_window->PollEvents([&](const kestrune::X11Event& e) { events.push_back(e); });
    const std::shared_ptr<bool> alive = m_alive;
    for (const kestrune::X11Event& e : events)
    {
        HandleEvent(e);
        if (!*alive || !HasWindow())
            return;
    }
    if (m_dirty)
        Render();
}

void TextView::HandleEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    switch (e.kind)
    {
    case X11Event::kKey:
        if (e.down)
            KeyDown(e.keysym, e.modifiers, e.text);
        return;
    case X11Event::kButtonPress:
        if (e.button == 1 && ScrollBarPress(e.x, e.y))
            return;
        if (e.button == 1)
            LeftButtonDown(e.x, e.y, (e.modifiers & X11Event::kShift) != 0);
        else if (e.button == 4 || e.button == 5)
            ScrollToLine(m_topLine + (e.button == 4 ? -kWheelLines : kWheelLines));
        return;
    case X11Event::kMotion:
        if (m_thumbGrip >= 0)
            DragThumb(e.y);
        else if (m_dragging)
            MoveCaret(PositionAt(e.x, e.y), true);
        return;
    case X11Event::kButtonRelease:
        if (e.button == 1)
        {
            m_dragging = false;
            m_thumbGrip = -1;
        }
        return;
    case X11Event::kFocusIn:
        if (!m_hasFocus)
        {
            m_hasFocus = true;
            m_dirty = true;
            // Back from one of the kit's dialogs: the same edit goes on.
            if (m_focusInDialog)
                m_focusInDialog = false;
            else
                OnFocusGained();
        }
        return;
    case X11Event::kFocusOut:
        if (m_hasFocus)
        {
            m_hasFocus = false;
            m_dragging = false;
            m_dirty = true;
            if (GetOpenDialog() != Dialog::kNone)
                m_focusInDialog = true;
            else
                OnFocusLost();
        }
        return;
    case X11Event::kExpose:
    case X11Event::kResized:
        m_dirty = true;
        return;
    default:
        return;
    }
}

void TextView::KeyDown(unsigned long keysym, unsigned modifiers, const char* typed)
{
    using kestrune::X11Event;
    const bool shift = modifiers & X11Event::kShift;
    const bool control = modifiers & X11Event::kControl;
    const int lines = m_buffer.GetLineCount();
    const int page = std::max(1, VisibleLineCount() - 1);
    const auto lineEnd = [&](int line) { return static_cast<int>(m_buffer.GetLine(line).size()); };
    Position p = m_caret;
    if (control)
    {
        switch (keysym)
        {
        case XK_a:
            return SelectAll();
        case XK_c:
        case XK_Insert:
        case XK_KP_Insert:
            return OnEditCopy();
        case XK_x:
            return OnEditCut();
        case XK_v:
            return OnEditPaste();
        case XK_z:
            return shift ? OnEditRedo() : OnEditUndo();
        case XK_y:
            return OnEditRedo();
        case XK_f:
            OpenDialog(Dialog::kFind);
            return;
        case XK_h:
            OpenDialog(Dialog::kReplace);
            return;
        case XK_g:
            OpenDialog(Dialog::kGoTo);
            return;
        case XK_Home:
        case XK_KP_Home:
            return MoveCaret({0, 0}, shift);
        case XK_End:
        case XK_KP_End:
            return MoveCaret({lines - 1, lineEnd(lines - 1)}, shift);
        default:
            break;
        }
    }
    switch (keysym)
    {
    case XK_Left:
    case XK_KP_Left:
        if (HasSelection() && !shift)
            return MoveCaret(Before(m_caret, m_anchor) ? m_caret : m_anchor, false);
        if (p.column > 0)
            --p.column;
        else if (p.line > 0)
            p = {p.line - 1, lineEnd(p.line - 1)};
        return MoveCaret(p, shift);
    case XK_Right:
    case XK_KP_Right:
        if (HasSelection() && !shift)
            return MoveCaret(Before(m_caret, m_anchor) ? m_anchor : m_caret, false);
        if (p.column < lineEnd(p.line))
            ++p.column;
        else if (p.line + 1 < lines)
            p = {p.line + 1, 0};
        return MoveCaret(p, shift);
    case XK_Up:
    case XK_KP_Up:
        return MoveCaret({p.line - 1, p.column}, shift);
    case XK_Down:
    case XK_KP_Down:
        return MoveCaret({p.line + 1, p.column}, shift);
    case XK_Page_Up:
    case XK_KP_Page_Up:
        m_topLine = std::max(0, m_topLine - page);
        return MoveCaret({p.line - page, p.column}, shift);
    case XK_Page_Down:
    case XK_KP_Page_Down:
        m_topLine = std::clamp(m_topLine + page, 0, lines - 1);
        return MoveCaret({p.line + page, p.column}, shift);
    case XK_Home:
    case XK_KP_Home:
    {
        // To the first non-blank, or to column 0 from there.
        const std::string& line = m_buffer.GetLine(p.line);
        int first = 0;
        while (first < static_cast<int>(line.size()) && (line[first] == ' ' || line[first] == '\t'))
            ++first;
        return MoveCaret({p.line, p.column == first ? 0 : first}, shift);
    }
    case XK_End:
    case XK_KP_End:
        return MoveCaret({p.line, lineEnd(p.line)}, shift);
    case XK_BackSpace:
        return Backspace();
    case XK_Delete:
    case XK_KP_Delete:
        return shift ? OnEditCut() : DeleteForward();
    case XK_Insert:
    case XK_KP_Insert:
        if (shift)
            OnEditPaste();
        return;
    case XK_Return:
    case XK_KP_Enter:
        return Type("\r");
    case XK_Tab:
        return Type("\t");
    case XK_F3:
        if (!FindAgain() && m_findText.empty())
            OpenDialog(Dialog::kFind);
        return;
    default:
        break;
    }
    if (control || (modifiers & X11Event::kAlt))
        return;
    std::string text;
    for (const char* c = typed; c && *c; ++c)
        if (static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F)
            text += *c;
    if (!text.empty())
        Type(text);
}

// ---- the scroll bar ----

bool TextView::HasScrollBar() const
{
    return HasWindow() && m_window->GetWidth() > 2 * kScrollBarWidth &&
           m_buffer.GetLineCount() > VisibleLineCount();
}

TextView::Thumb TextView::ScrollThumb() const
{
    const int h = m_window->GetHeight();
    const int lines = std::max(1, m_buffer.GetLineCount());
    const int visible = std::max(1, VisibleLineCount());
    Thumb t;
    t.height = std::clamp(static_cast<int>(int64_t(h) * visible / lines), kScrollBarWidth, h);
    const int travel = h - t.height;
    const int last = std::max(1, lines - visible);
    t.top = static_cast<int>(int64_t(travel) * std::min(m_topLine, last) / last);
    return t;
}

// A press in the bar: on the thumb it starts a drag, above or below it scrolls a page.
bool TextView::ScrollBarPress(int x, int y)
{
    if (!HasScrollBar() || x < m_window->GetWidth() - kScrollBarWidth)
        return false;
    const Thumb t = ScrollThumb();
    const int page = std::max(1, VisibleLineCount() - 1);
    if (y < t.top)
        ScrollToLine(m_topLine - page);
    else if (y >= t.top + t.height)
        ScrollToLine(std::min(m_topLine + page, m_buffer.GetLineCount() - VisibleLineCount()));
    else
        m_thumbGrip = y - t.top;
    return true;
}

void TextView::DragThumb(int y)
{
    const Thumb t = ScrollThumb();
    const int travel = m_window->GetHeight() - t.height;
    const int last = std::max(0, m_buffer.GetLineCount() - std::max(1, VisibleLineCount()));
    if (travel <= 0)
        return;
    const int top = std::clamp(y - m_thumbGrip, 0, travel);
    ScrollToLine(static_cast<int>((int64_t(top) * last + travel / 2) / travel));
}

void TextView::Render()
{
    m_dirty = false;
    if (!HasWindow())
        return;
    const int w = m_window->GetWidth(), h = m_window->GetHeight();
    if (w <= 0 || h <= 0)
        return;
    m_frame.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    {
        Gdiplus::Graphics g(m_frame.data(), w, h, w * 4);
        const bool bar = HasScrollBar();
        Paint(g, Gdiplus::Rect(0, 0, bar ? w - kScrollBarWidth : w, h));
        if (bar)
        {
            const float x = static_cast<float>(w - kScrollBarWidth);
            Gdiplus::SolidBrush track{Gdiplus::Color(kScrollTrack)};
            g.FillRectangle(&track, Gdiplus::RectF(x, 0, kScrollBarWidth, static_cast<float>(h)));
            const Thumb t = ScrollThumb();
            Gdiplus::SolidBrush thumb{Gdiplus::Color(kScrollThumb)};
            g.FillRectangle(&thumb,
                            Gdiplus::RectF(x + 2, static_cast<float>(t.top), kScrollBarWidth - 4,
                                           static_cast<float>(t.height)));
        }
    }
    m_window->PutPixels(m_frame.data(), w, h);
}

// ---- painting ----

void TextView::DrawLineText(Gdiplus::Graphics&, Gdiplus::PointF, int line, uint32_t lineText)
{
    DrawLinePart(line, 0, static_cast<int>(m_buffer.GetLine(line).size()) - 1,
                 lineText ? lineText : kPlainText);
}

void TextView::DrawLinePart(int line, int first, int last, uint32_t colour)
{
    if (line != m_drawingLine || last < first)
        return;
    m_runs.push_back({first, last, colour});
}

void TextView::PaintMargin(Gdiplus::Graphics& g, int line, float x, float top, int width) const
{
    const float lh = static_cast<float>(LineHeight());
    const float cw = CharWidth();
    const float right = x + static_cast<float>(width - 1) - 0.5f * cw;
    FlagMark mark;
    if (MarkOf(m_buffer.GetLineFlags(line), &mark))
    {
        const float d = 0.9f * lh;
        Gdiplus::SolidBrush circle{Gdiplus::Color(mark.circle)};
        g.FillEllipse(&circle, Gdiplus::RectF(right - d, top, d, d));
        Gdiplus::Font bold("Arial", 0.8f * d, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
        Gdiplus::StringFormat centred(*Gdiplus::StringFormat::GenericTypographic());
        centred.SetAlignment(Gdiplus::StringAlignmentCenter);
        centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        Gdiplus::SolidBrush ink{Gdiplus::Color(mark.ink)};
        g.DrawString(&mark.glyph, 1, &bold, Gdiplus::RectF(right - d, top, d, d), &centred, &ink);
        return;
    }
    const int digits = std::max(3, Digits(m_buffer.GetLineCount()));
    std::string number = std::to_string(line + 1);
    if (static_cast<int>(number.size()) < digits)
        number.insert(0, static_cast<size_t>(digits) - number.size(), '0');
    Gdiplus::SolidBrush ink{Gdiplus::Color(kMarginNumber)};
    const float left = right - static_cast<float>(number.size()) * cw;
    g.DrawString(number.c_str(), static_cast<int>(number.size()), &TextFont(),
                 Gdiplus::PointF(left, top), Gdiplus::StringFormat::GenericTypographic(), &ink);
}

int TextView::Paint(Gdiplus::Graphics& g, const Gdiplus::Rect& client)
{
    const int lh = LineHeight();
    const float cw = CharWidth();
    const int marginW = std::min(MarginWidth(), std::max(client.Width, 0));
    const float left = static_cast<float>(client.X) + TextLeft() - m_scrollX;
    const Gdiplus::RectF all(static_cast<float>(client.X), static_cast<float>(client.Y),
                             static_cast<float>(client.Width), static_cast<float>(client.Height));
    const Gdiplus::RectF textArea(all.X + static_cast<float>(marginW), all.Y,
                                  all.Width - static_cast<float>(marginW), all.Height);
    Gdiplus::SolidBrush back{Gdiplus::Color(kBackground)};
    g.FillRectangle(&back, all);
    if (marginW > 0)
    {
        Gdiplus::SolidBrush marginBack{Gdiplus::Color(kMarginBack)};
        g.FillRectangle(&marginBack,
                        Gdiplus::RectF(all.X, all.Y, static_cast<float>(marginW - 1), all.Height));
        Gdiplus::SolidBrush edge{Gdiplus::Color(kMarginEdge)};
        g.FillRectangle(
            &edge, Gdiplus::RectF(all.X + static_cast<float>(marginW - 1), all.Y, 1, all.Height));
    }
    Position selFrom = m_anchor, selTo = m_caret;
    if (Before(selTo, selFrom))
        std::swap(selFrom, selTo);
    const bool selection = HasSelection() && HasWindow();
    const Gdiplus::Font& font = TextFont();
    const int lines = m_buffer.GetLineCount();
    std::vector<Gdiplus::Graphics::TextRun> runs;
    for (int row = 0; client.Y + row * lh < client.Y + client.Height; ++row)
    {
        const int line = m_topLine + row;
        if (line >= lines)
            break;
        const float top = all.Y + static_cast<float>(row * lh);
        const std::string& text = m_buffer.GetLine(line);
        const Gdiplus::GraphicsState saved = g.Save();
        g.IntersectClip(textArea);
        if (const uint32_t tint = FlagTint(m_buffer.GetLineFlags(line)))
        {
            Gdiplus::SolidBrush brush{Gdiplus::Color(tint)};
            g.FillRectangle(
                &brush, Gdiplus::RectF(textArea.X, top, textArea.Width, static_cast<float>(lh)));
        }
        if (selection && line >= selFrom.line && line <= selTo.line)
        {
            const int a = line == selFrom.line ? selFrom.column : 0;
            // A selection that goes on past the line's end shows one cell for its break.
            const int b = line == selTo.line ? selTo.column : static_cast<int>(text.size()) + 1;
            if (b > a)
            {
                Gdiplus::SolidBrush band{Gdiplus::Color(kSelection)};
                g.FillRectangle(&band, Gdiplus::RectF(left + static_cast<float>(a) * cw, top,
                                                      static_cast<float>(b - a) * cw,
                                                      static_cast<float>(lh)));
            }
        }
        if (!text.empty())
        {
            m_drawingLine = line;
            m_runs.clear();
            DrawLineText(g, Gdiplus::PointF(left, top), line, 0);
            m_drawingLine = -1;
            runs.clear();
            for (const PendingRun& r : m_runs)
                runs.push_back({r.first, r.last, r.colour});
            if (!runs.empty())
                g.DrawStringRuns(text.data(), static_cast<int>(text.size()), &font,
                                 Gdiplus::PointF(left, top), runs.data(),
                                 static_cast<int>(runs.size()), kPlainText);
        }
        if (HasWindow() && m_hasFocus && line == m_caret.line)
        {
            Gdiplus::SolidBrush caret{Gdiplus::Color(kPlainText)};
            const float x = std::floor(left + static_cast<float>(m_caret.column) * cw);
            g.FillRectangle(&caret, Gdiplus::RectF(x, top, 1, static_cast<float>(lh)));
        }
        g.Restore(saved);
        if (marginW > 0)
        {
            const Gdiplus::GraphicsState inMargin = g.Save();
            g.IntersectClip(
                Gdiplus::RectF(all.X, all.Y, static_cast<float>(marginW - 1), all.Height));
            PaintMargin(g, line, all.X, top, marginW);
            g.Restore(inMargin);
        }
    }
    m_paintedLines = LinesThatFit(client.Height);
    return m_paintedLines;
}
