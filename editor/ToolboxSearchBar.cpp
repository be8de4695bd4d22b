/*
 * Keeps one search text in step between the bar's own copy, the edit widget while it is open, and
 * the model's filter. A left press leads to BeginTyping, which creates the widget; its changes
 * come back through OnWidgetTextChanged, which stores the text and refilters, and OnWidgetKeyDown
 * turns some keys into list or window commands. Reset and a resize destroy the widget, so m_edit
 * may be null at any time, and m_text is the copy that outlives it.
 */
#include "editor/ToolboxSearchBar.h"

#include "editor/CToolboxItemsWnd.h"
#include "editor/ToolboxModel.h"
#include "gui/DrawingFunctions.h"
#include "gui/TextStyles.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/x11/X11Window.h"

#include <memory>

using Gdiplus::RectF;

namespace
{
constexpr unsigned long kKeyUp = 0xFF52;   // XK_Up
constexpr unsigned long kKeyDown = 0xFF54; // XK_Down
constexpr float kClearSize = 17.0f;
} // namespace

ToolboxSearchBar::ToolboxSearchBar(ToolboxModel* model)
    : m_clearButton("x"), m_pModel(model),
      m_window([this](Gdiplus::Graphics* g) { Paint(g); },
               [this](const kestrune::X11Event& e) { HandleEvent(e); })
{
    m_clearButton.SetVisible(false);
}

// Members go in reverse order of declaration, so the edit widget is destroyed before m_window, the
// window it was created in.
ToolboxSearchBar::~ToolboxSearchBar() = default;

RectF ToolboxSearchBar::GetFieldRect() const
{
    // Leaves 6 pixels on each side, so a bar 200 wide has a field of 188; a bar narrower than 12
    // gets a width of 0, not a negative one.
    return RectF(6.0f, 8.0f, std::max(0.0f, m_width - 12.0f), 23.0f);
}

void ToolboxSearchBar::SetClientSize(float width, float height)
{
    m_width = width;
    m_height = height;
    const RectF f = GetFieldRect();
    // In a bar 200 wide the field ends at 194 and the button starts at 174. The field is 23 high
    // and the button 17, which leaves 3 pixels above and below.
    m_clearButton.SetRect(
        RectF(f.GetRight() - kClearSize - 3.0f, f.Y + 3.0f, kClearSize, kClearSize));
    // The open field is made again for the new width.
    if (m_edit)
    {
        // BeginTyping creates a widget only when m_edit is null, so the old one has to go first.
        // The typed text comes back from m_text, and the new widget takes the focus.
        m_edit->Destroy();
        m_edit.reset();
        BeginTyping();
    }
}

void ToolboxSearchBar::Reset(bool notify)
{
    m_text.Empty();
    m_clearButton.SetVisible(false);
    if (m_edit)
    {
        m_edit->Destroy();
        m_edit.reset();
    }
    // Without notify the model keeps its old search text, so the caller has to bring the filter
    // into line.
    if (notify)
    {
        m_pModel->m_filter.m_text.Empty();
        m_pModel->Refilter();
    }
    Redraw();
}

void ToolboxSearchBar::BeginTyping()
{
    if (!m_window.HasWindow())
        return;
    if (!m_edit)
    {
        const RectF f = GetFieldRect();
        const int x = static_cast<int>(f.X) + 4, y = static_cast<int>(f.Y) + 3;
        // Leaves room for the clear button: in a bar 200 wide this is 188 - 17 - 12 = 159, so the
        // widget runs from 10 to 169 and the button starts at 174.
        const int w = static_cast<int>(f.Width - kClearSize - 12.0f);
        auto edit = std::make_unique<kestrune::EditWidget>(
            static_cast<kestrune::IEditWidgetHandler*>(this));
        // On failure the local pointer frees the widget and m_edit stays null, so a later press
        // tries again.
        if (w < 1 ||
            !edit->Create(m_window.GetId(), x, y, w, 17, kestrune::EditModel::Kind::kSingleLine))
            return;
        edit->SetFont("Arial", 15, 400, false);
        m_edit = std::move(edit);
        if (!m_text.IsEmpty())
            m_edit->SetText(m_text.Str());
    }
    m_edit->TakeFocus();
}

void ToolboxSearchBar::OnWidgetTextChanged()
{
    m_text = CString(m_edit->Model().GetText());
    m_clearButton.SetVisible(!m_text.IsEmpty());
    // The filter gets the text before Refilter runs, since the new list is to be built from it.
    m_pModel->m_filter.m_text = m_text;
    m_pModel->Refilter();
    Redraw();
}

bool ToolboxSearchBar::OnWidgetButtonDown(int button, int, int, bool inside)
{
    if (button == 1 && inside)
        m_edit->TakeFocus();
    return false;
}

bool ToolboxSearchBar::OnWidgetKeyDown(unsigned long keysym, unsigned modifiers)
{
    // With Control, the letters the text does not edit with are the window's commands.
    if ((modifiers & kestrune::X11Event::kControl) &&
        (keysym == 'n' || keysym == 'o' || keysym == 's' || keysym == 'w' || keysym == 'q'))
    {
        m_pModel->PassWindowKey(keysym);
        return true;
    }
    CToolboxItemsWnd* list = m_pModel->GetList();
    switch (keysym)
    {
    case kKeyUp:
    case kKeyDown:
        list->MoveCurrent(keysym == kKeyUp ? -1 : 1);
        return true;
    case kestrune::EditWidget::kKeyReturn:
    case kestrune::EditWidget::kKeyKpEnter:
        list->InsertCurrent();
        return true;
    case kestrune::EditWidget::kKeyEscape:
        Reset(true); // destroys the edit widget: nothing of it is touched after this
        return true;
    default:
        return false;
    }
}

void ToolboxSearchBar::Paint(Gdiplus::Graphics* g)
{
    Gdiplus::SolidBrush fill(Gdiplus::Color(0xFFD8D8D8u));
    g->FillRectangle(&fill, RectF(0.0f, 0.0f, m_width, m_height));
    DrawingQualityScope quality;
    quality.BeginSmooth(g, true);
    const RectF f = GetFieldRect();
    Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFFu));
    FillRoundedRect(g, &white, f, 8.0f);
    Gdiplus::Pen outline(Gdiplus::Color(0xFFA0A0A0u), 1.0f);
    DrawRoundedRect(g, &outline, f, 8.0f);
    // The open widget shows the text itself, so the bar draws it only while the field is closed,
    // with a paler "Search" in place of an empty text.
    if (!m_edit)
    {
        std::unique_ptr<Gdiplus::Font> font(CreateStyledFont(14, 11.0f));
        const bool empty = m_text.IsEmpty();
        DrawStringInRect(g, RectF(f.X + 6.0f, f.Y, f.Width - kClearSize - 12.0f, f.Height),
                         empty ? CString("Search") : m_text, font.get(),
                         empty ? 0xFFA0A0A0u : 0xFF202020u, Gdiplus::StringAlignmentNear,
                         Gdiplus::StringAlignmentCenter, false);
    }
    m_clearButton.DrawIfVisible(g, 1.0f, Gdiplus::PointF(0.0f, 0.0f));
    quality.End();
}

void ToolboxSearchBar::Redraw()
{
    m_window.Redraw();
}

void ToolboxSearchBar::ProcessPendingEvents()
{
    m_window.ProcessPendingEvents();
    // Tested only after the bar's own events, because a press or a resize among them can create,
    // replace or destroy the widget.
    if (m_edit && m_edit->HasWindow())
    {
        m_edit->Sync();
        m_edit->Pump();
    }
}

void ToolboxSearchBar::HandleEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    switch (e.kind)
    {
    case X11Event::kResized:
        // For a resize, the event's x and y carry the new width and height.
        SetClientSize(static_cast<float>(e.x), static_cast<float>(e.y));
        break;
    case X11Event::kButtonPress:
        if (e.button != 1)
            break;
        // The clear button lies within the field, so it is tested first; a left press anywhere
        // else on the bar, even beside the field, starts typing.
        if (m_clearButton.HitTest(
                Gdiplus::PointF(static_cast<float>(e.x), static_cast<float>(e.y))))
            Reset(true);
        else
            BeginTyping();
        break;
    default:
        break;
    }
}
