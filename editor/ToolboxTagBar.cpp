/*
 * Shows the model's tags as toggle buttons in columns and writes the chosen ones into the model's
 * filter. RebuildButtons makes the buttons and finds one column width for them, Layout places
 * them, and Press changes the filter's tags before it refilters. The filter is the lasting record
 * of which tags are on and the buttons mirror it, so they can be thrown away and rebuilt. Layout
 * needs the height from SetClientSize first, and does nothing while it is 0.
 */
#include "editor/ToolboxTagBar.h"

#include "editor/ToolboxFrameLayout.h"
#include "editor/ToolboxModel.h"
#include "gui/DrawingFunctions.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/x11/X11Window.h"

#include <algorithm>

using Gdiplus::RectF;

namespace
{
// The separator is an ordinary text button in m_buttons, told apart by this text alone in sizing,
// layout, painting and presses.
const char* const kSeparator = "---";
constexpr float kSeparatorHeight = 10.0f;
constexpr float kMinColumnWidth = 50.0f;
constexpr float kMaxColumnWidth = 120.0f;
} // namespace

ToolboxTagBar::ToolboxTagBar(ToolboxModel* model)
    : m_tail("Clear"), m_pModel(model),
      m_window([this](Gdiplus::Graphics* g) { Paint(g); },
               [this](const kestrune::X11Event& e) { HandleEvent(e); })
{
}

ToolboxTagBar::~ToolboxTagBar() = default;

void ToolboxTagBar::RebuildButtons()
{
    // Both point into m_buttons without owning anything, so they are dropped before the buttons
    // are destroyed.
    m_pHot = m_pCurrent = nullptr;
    m_buttons.clear();
    std::vector<CString> modules, primitives;
    m_pModel->CollectTagNames(&modules, &primitives);
    auto byName = [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; };
    // Each group is sorted by itself, ignoring case, so that the modules' tags stay ahead of the
    // primitives'.
    std::sort(modules.begin(), modules.end(), byName);
    std::sort(primitives.begin(), primitives.end(), byName);
    const std::vector<CString>& selected = m_pModel->m_filter.m_tags;
    auto add = [&](const CString& tag)
    {
        auto button = std::make_unique<CGOToolboxTextBtn>(tag);
        button->SetSelected(std::find(selected.begin(), selected.end(), tag) != selected.end());
        m_buttons.push_back(std::move(button));
    };
    for (const CString& tag : modules)
        add(tag);
    if (!modules.empty() && !primitives.empty())
        m_buttons.push_back(std::make_unique<CGOToolboxTextBtn>(kSeparator));
    for (const CString& tag : primitives)
        add(tag);
    float width = CGOToolboxTextBtn::NeededWidth(m_tail.m_text);
    for (const auto& b : m_buttons)
        if (b->m_text != kSeparator)
            width = std::max(width, CGOToolboxTextBtn::NeededWidth(b->m_text));
    // The widest text decides for every column, within limits: a need of 43 gives 50, 87 stays 87,
    // and 150 is cut to 120.
    m_columnWidth = std::clamp(width, kMinColumnWidth, kMaxColumnWidth);
    Layout(true, false);
    Redraw();
}

void ToolboxTagBar::SetClientSize(float width, float height)
{
    m_width = width;
    m_height = height;
}

float ToolboxTagBar::GetItemHeight() const
{
    // The count includes the separator but not the "Clear" button.
    return ToolboxTagBarItemHeight(static_cast<int>(m_buttons.size()), m_height);
}

RectF ToolboxTagBar::GetBounds() const
{
    if (!GetAppSettings()->m_showTagBar)
        return RectF();
    // The union starts from the "Clear" button, which is not in m_buttons and would otherwise be
    // left out.
    RectF r = m_tail.GetRect();
    for (const auto& b : m_buttons)
    {
        const RectF a = b->GetRect();
        const float left = std::min(r.X, a.X), top = std::min(r.Y, a.Y);
        const float right = std::max(r.GetRight(), a.GetRight());
        const float bottom = std::max(r.GetBottom(), a.GetBottom());
        r = RectF(left, top, right - left, bottom - top);
    }
    return r;
}

void ToolboxTagBar::Layout(bool notify, bool force)
{
    // In these cases the rectangles stay as they were and the callback is not called, even with
    // force.
    if (m_height <= 0.0f || !GetAppSettings()->m_showTagBar || m_buttons.empty())
        return;
    const float before = GetBounds().GetRight();
    const float h = GetItemHeight();
    // The last y at which a full item still fits. With a height of 100 and items of 20 it is 80:
    // the fifth item sits at 80, y then becomes 100, and the next column begins.
    const float d = m_height - h;
    float columnStart = 0.0f, y = 0.0f;
    auto place = [&](CGOToolboxTextBtn* b)
    {
        const float x = columnStart + 2.0f;
        const float height = b->m_text == kSeparator && b != m_pCurrent ? kSeparatorHeight : h;
        b->SetRect(RectF(x, y, m_columnWidth, height));
        y += height;
        if (y > d)
        {
            // Columns lie 4 pixels apart: with a width of 60 the first starts at x = 2 and the
            // second at 66.
            columnStart = x + m_columnWidth + 2.0f;
            y = 0.0f;
        }
    };
    for (const auto& b : m_buttons)
        place(b.get());
    place(&m_tail);
    // Called last, when all rectangles are final. Unless forced, an unchanged right edge stays
    // silent, so a resize that moves nothing does not make the frame lay out again.
    if (notify && (force || GetBounds().GetRight() != before) && m_onWidthChanged)
        m_onWidthChanged();
}

void ToolboxTagBar::Paint(Gdiplus::Graphics* g)
{
    Gdiplus::SolidBrush fill(Gdiplus::Color(0xFFD8D8D8u));
    g->FillRectangle(&fill, RectF(0.0f, 0.0f, m_width, m_height));
    DrawingQualityScope quality;
    quality.BeginSmooth(g, true);
    const Gdiplus::PointF none(0.0f, 0.0f);
    // The button under the pointer is held back and drawn after the others, so that they do not
    // paint over it.
    for (const auto& b : m_buttons)
        if (b.get() != m_pHot && b->m_text != kSeparator)
            b->DrawIfVisible(g, 1.0f, none);
    for (const auto& b : m_buttons)
        if (b->m_text == kSeparator)
        {
            const RectF r = b->GetRect();
            Gdiplus::Pen line(Gdiplus::Color(0x50000000u), 1.0f);
            g->DrawLine(&line, r.X + 4.0f, r.Y + r.Height / 2, r.GetRight() - 4.0f,
                        r.Y + r.Height / 2);
        }
    if (m_pHot)
        m_pHot->DrawIfVisible(g, 1.0f, none);
    m_tail.DrawIfVisible(g, 1.0f, none);
    quality.End();
}

void ToolboxTagBar::Redraw()
{
    m_window.Redraw();
}

void ToolboxTagBar::ReleaseButtons()
{
    // Clears only the look of the buttons; the model's tags are the caller's to clear, as Press
    // does.
    for (const auto& b : m_buttons)
        b->Release();
    Redraw();
}

void ToolboxTagBar::Press(CGOToolboxTextBtn* button)
{
    std::vector<CString>& tags = m_pModel->m_filter.m_tags;
    if (button == &m_tail)
    {
        tags.clear();
        ReleaseButtons();
    }
    else
    {
        if (button->m_text == kSeparator)
            return;
        button->SetSelected(!button->IsSelected());
        // Removing the tag first in both cases keeps it in the list at most once. With A and B on,
        // pressing B leaves A; pressing B again appends it.
        tags.erase(std::remove(tags.begin(), tags.end(), button->m_text), tags.end());
        if (button->IsSelected())
            tags.push_back(button->m_text);
    }
    m_pModel->Refilter();
    Redraw();
}

void ToolboxTagBar::HandleEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    const Gdiplus::PointF p(static_cast<float>(e.x), static_cast<float>(e.y));
    auto at = [&]() -> CGOToolboxTextBtn*
    {
        if (m_tail.HitTest(p))
            return &m_tail;
        for (const auto& b : m_buttons)
            if (b->HitTest(p))
                return b.get();
        return nullptr;
    };
    switch (e.kind)
    {
    case X11Event::kResized:
        SetClientSize(static_cast<float>(e.x), static_cast<float>(e.y));
        // Layout reads the height just stored, so the size has to be set first.
        Layout(true, false);
        break;
    case X11Event::kMotion:
    case X11Event::kLeave:
        // Leaving the window counts as being over no button, which clears the hover mark. Motion
        // within one button changes nothing and causes no repaint.
        if (MoveHover(m_pHot, e.kind == X11Event::kMotion ? at() : nullptr))
            Redraw();
        break;
    case X11Event::kButtonPress:
        if (e.button == 1)
            if (CGOToolboxTextBtn* b = at())
                Press(b);
        break;
    default:
        break;
    }
}
