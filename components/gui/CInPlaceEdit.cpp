// The in-place edit window (see CInPlaceEdit.h).
#include "components/gui/CInPlaceEdit.h"

#include "engine/ISchematicControlParent.h"
#include "platform/x11/X11Window.h"

#include <cmath>

namespace
{
// GDI's default font height, for a font asked of height 0.
constexpr int kDefaultCellHeight = 16;
// Arial's cell is 1.15 of its em: a negative GDI height names the em.
constexpr float kCellPerEm = 1.15f;

// Red and blue change places and the alpha is set to opaque: the COLORREF 0x000000FF, pure red,
// becomes 0xFFFF0000.
uint32_t ToArgb(COLORREF c)
{
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
} // namespace

CInPlaceEdit::CInPlaceEdit()
    : m_widget(new kestrune::EditWidget(this)), m_alive(std::make_shared<bool>(true))
{
}

CInPlaceEdit::~CInPlaceEdit()
{
    *m_alive = false;
    // The flag is already false here, so an EndEdit or DestroyWindow still on the stack, which
    // holds its own reference to it, returns without touching a member.
    m_widget->Destroy();
}

bool CInPlaceEdit::Create(uint32_t style, const PixelRect& rect, unsigned long parentWindow,
                          int controlId, IInPlaceEditParent* parent)
{
    // A window still open is closed first, while m_parent and m_controlId are the old ones, so
    // that a notice sent by its closing goes to the old parent under the old id.
    DestroyWindow();
    m_style = style;
    m_controlId = controlId;
    m_parent = parent;
    m_hasFocus = false;
    using Kind = kestrune::EditModel::Kind;
    // The multi-line bit is tested first and wins if both are set. kStylePassword (0x500000A0) has
    // bit 0x20 and not 0x4, so it gives a password box.
    const Kind kind = (style & kEsMultiLine)  ? Kind::kMultiLine
                      : (style & kEsPassword) ? Kind::kPassword
                                              : Kind::kSingleLine;
    if (parentWindow == 0 ||
        !m_widget->Create(parentWindow, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, kind))
        return false;
    // OnCreate runs once the window exists, because it measures the client area. A refusal
    // destroys the widget directly and not through DestroyWindow, so this path sends no notice.
    if (OnCreate() != 0)
    {
        m_widget->Destroy();
        return false;
    }
    return true;
}

bool CInPlaceEdit::Create(uint32_t style, const PixelRect& rect, ISchematicControlParent* host,
                          int controlId, IInPlaceEditParent* parent)
{
    // A null host, or one without a window, becomes parent id 0, which the other overload refuses.
    kestrune::X11Window* window = host ? host->GetWnd() : nullptr;
    return Create(style, rect, window ? window->GetId() : 0ul, controlId, parent);
}

int CInPlaceEdit::OnCreate()
{
    // Each new window may send its one notice again. The first font takes the full client height
    // as its cell, so a box 20 pixels high starts with a cell of 20.
    m_bEnded = false;
    m_font = FontSpec{CString("Arial"), GetClientRect().bottom, 400, false};
    ApplyFont();
    m_brush = m_backColour;
    ApplyColours();
    return 0;
}

bool CInPlaceEdit::HasWindow() const
{
    return m_widget->HasWindow();
}

unsigned long CInPlaceEdit::GetWindowId() const
{
    return m_widget->GetId();
}

PixelRect CInPlaceEdit::GetClientRect() const
{
    if (!HasWindow())
        return PixelRect{};
    // The origin is (0, 0), so `bottom` is the height; OnCreate and SetTextFont use it as such.
    return PixelRect{0, 0, m_widget->GetWidth(), m_widget->GetHeight()};
}

CString CInPlaceEdit::GetWindowText() const
{
    return CString(m_widget->Model().GetText());
}

void CInPlaceEdit::SetWindowText(const CString& text)
{
    if (HasWindow())
        m_widget->SetText(text.Str());
}

void CInPlaceEdit::SetSel(int start, int end)
{
    if (HasWindow())
        m_widget->SetSelection(start, end);
}

void CInPlaceEdit::SetFocus()
{
    if (!HasWindow())
        return;
    // The widget may report the focus through OnWidgetFocusIn during this call or later. Whichever
    // comes first sets m_hasFocus, so OnSetFocus runs once for each gain of focus.
    m_widget->TakeFocus();
    if (!m_hasFocus)
    {
        m_hasFocus = true;
        OnSetFocus();
    }
}

bool CInPlaceEdit::HasMouseCapture() const
{
    return m_widget->HasPointerGrab();
}

void CInPlaceEdit::OnSetFocus()
{
    // This is the text that Escape puts back. The grab requested next is what brings presses
    // outside the box to OnWidgetButtonDown.
    m_initialText = GetWindowText();
    m_widget->WantPointerGrab(true);
}

void CInPlaceEdit::OnKillFocus()
{
    EndEdit(false, false);
}

void CInPlaceEdit::EndEdit(bool, bool)
{
    if (!HasWindow())
        return;
    if (!m_bEnded)
    {
        // The text is copied while the window still exists, and m_bEnded is set before the notice,
        // so a parent that causes another EndEdit from its handler gets no second one.
        m_text = GetWindowText();
        m_bEnded = true;
        const std::shared_ptr<bool> alive = m_alive;
        if (m_parent)
            m_parent->OnInPlaceEditNotify(this, m_controlId, kNotifyEnded);
        // The parent may have deleted this object in its handler; only the local copy of the flag
        // may be read until this is known.
        if (!*alive)
            return;
    }
    m_font.reset();
    DestroyWindow();
}

// The focus leaves with the window: its loss is handled (and enters EndEdit again) before
// the window goes.
void CInPlaceEdit::DestroyWindow()
{
    // With the focus held, the path is DestroyWindow, OnKillFocus, EndEdit, DestroyWindow again:
    // m_destroying turns the inner call back here, and the outer one destroys the widget.
    if (!HasWindow() || m_destroying)
        return;
    m_destroying = true;
    const std::shared_ptr<bool> alive = m_alive;
    if (m_hasFocus)
    {
        // Cleared before the handler runs, so a focus-out event that the widget reports later is
        // ignored by OnWidgetFocusOut.
        m_hasFocus = false;
        OnKillFocus();
        if (!*alive)
            return;
    }
    m_widget->Destroy();
    m_destroying = false;
}

void CInPlaceEdit::SetTextFont(const CString& face, int style, float size)
{
    if (size == 0.0f)
        size = static_cast<float>(GetClientRect().bottom);
    // 12.5 gives 13, while -12.5 gives -12, as the cut is toward zero.
    const float height = std::trunc(size + 0.5f);
    FontSpec font;
    font.face = face;
    // Infinity, NaN and sizes from a million up would not convert to int reliably; they become 0,
    // which ApplyFont turns into the default cell height.
    font.height = std::isfinite(height) && std::fabs(height) < 1e6f ? static_cast<int>(height) : 0;
    font.weight = style == 1 ? 700 : 400;
    font.italic = style == 2;
    m_font = font;
    ApplyFont();
}

void CInPlaceEdit::ApplyFont()
{
    if (!m_font || !HasWindow())
        return;
    int cell = m_font->height;
    // A height of -12 names the em: 12 * 1.15 = 13.8, rounded to a cell of 14.
    if (cell < 0)
        cell = static_cast<int>(std::lround(-cell * kCellPerEm));
    if (cell == 0)
        cell = kDefaultCellHeight;
    m_widget->SetFont(m_font->face.Str(), cell, m_font->weight, m_font->italic);
}

void CInPlaceEdit::SetBackColour(COLORREF colour)
{
    m_backColour = colour;
    m_brush = colour;
    ApplyColours();
}

void CInPlaceEdit::ApplyColours()
{
    if (HasWindow())
        m_widget->SetColours(ToArgb(m_brush.value_or(m_backColour)), ToArgb(m_textColour));
}

void CInPlaceEdit::OnCommand(uint32_t wParam)
{
    if (!HasWindow())
        return;
    kestrune::EditModel& model = m_widget->Model();
    bool changed = false;
    if (wParam == kCommandCut)
        changed = model.Cut();
    else if (wParam == kCommandCopy)
        model.Copy();
    else if (wParam == kCommandPaste)
        changed = model.Paste();
    else
        return;
    // The model was edited directly here, so the change is reported by hand; copying leaves
    // `changed` false and reports nothing.
    if (changed)
        OnWidgetTextChanged();
    m_widget->Render();
}

// ---- the message table ----

bool CInPlaceEdit::OnWidgetKeyDown(unsigned long keysym, unsigned)
{
    using kestrune::EditWidget;
    switch (keysym)
    {
    case EditWidget::kKeyReturn:
    case EditWidget::kKeyKpEnter:
        if (IsMultiLine())
            return false; // the character breaks the line
        EndEdit(false, false);
        return true;
    case EditWidget::kKeyTab:
        EndEdit(true, false);
        return true;
    case EditWidget::kKeyEscape:
        // The old text goes back before EndEdit, which copies the window text to m_text, so the
        // owner receives the restored text.
        SetWindowText(m_initialText);
        EndEdit(false, false);
        return true;
    default:
        return false;
    }
}

bool CInPlaceEdit::OnWidgetChar(unsigned char c)
{
    if ((c == '\r' && !IsMultiLine()) || c == '\t' || c == 27)
    {
        m_widget->WantPointerGrab(false);
        return true;
    }
    return false;
}

bool CInPlaceEdit::OnWidgetButtonDown(int button, int, int, bool inside)
{
    if (button >= 4 && button <= 7)
        return true; // the wheel never scrolls the box
    if (inside)
        return false;
    // Only button 1 ends the edit. Other buttons pressed outside are swallowed and leave the box
    // open.
    if (button == 1)
        EndEdit(false, true);
    return true;
}

// The box's own release handling lets the grab go: it is taken again.
void CInPlaceEdit::OnWidgetButtonUp(int)
{
    if (HasWindow() && m_hasFocus)
        m_widget->WantPointerGrab(true);
}

void CInPlaceEdit::OnWidgetFocusIn()
{
    if (!m_hasFocus)
    {
        m_hasFocus = true;
        OnSetFocus();
    }
}

void CInPlaceEdit::OnWidgetFocusOut()
{
    if (!m_hasFocus)
        return;
    m_hasFocus = false;
    OnKillFocus();
}

void CInPlaceEdit::OnWidgetTextChanged()
{
    OnChange();
}
