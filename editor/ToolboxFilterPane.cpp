/*
 * Turns presses on a band of toggle buttons into the toolbox model's row filter. A mouse event is
 * matched to a button by its rectangle; Press flips the button, edits the model's kind mask or
 * type list, has the model filter again and redraws. Layout wraps the buttons to a width and works
 * out the height the pane needs; when showing or hiding the extra types changes that height, a
 * callback tells the owner. Buttons, hit tests and painting share the window's pixel coordinates,
 * so Layout has to run before the pane is painted or clicked.
 */
#include "editor/ToolboxFilterPane.h"

#include "editor/ToolboxFrameLayout.h"
#include "editor/ToolboxModel.h"
#include "engine/CInOutSymbol.h"
#include "gui/DrawingFunctions.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/x11/X11Window.h"

#include <algorithm>
#include <cmath>

using Gdiplus::RectF;

namespace
{
// Both the line height and the least column advance. ToolboxFilterPaneMargin works with the same
// 22, so that whole steps fill the space between the margins; change the two together.
constexpr float kStep = 22.0f;
// The types shown at first, then the others the add button shows.
const int kCommonTypes[] = {kConnectorTypeFloat,   kConnectorTypeInt,     kConnectorTypeString,
                            kConnectorTypeBoolean, kConnectorTypeTrigger, kConnectorTypeMidi,
                            kConnectorTypeStream,  kConnectorTypePoly,    kConnectorTypeMono,
                            kConnectorTypeView};
// These buttons must follow the common ones in m_filterButtons: ShowAllTypes treats the indexes
// from the size of kCommonTypes onward as the ones to show or hide.
const int kMoreTypes[] = {kConnectorTypeArea,        kConnectorTypeMouse,
                          kConnectorTypeColour,      kConnectorTypeBitmap,
                          kConnectorTypeFloatArray,  kConnectorTypeIntArray,
                          kConnectorTypeStringArray, kConnectorTypeMem,
                          kConnectorTypeVoices,      kConnectorTypeStreamBoolean};
} // namespace

ToolboxFilterPane::ToolboxFilterPane(ToolboxModel* model)
    : m_addButton("+"), m_pModel(model),
      m_window([this](Gdiplus::Graphics* g) { Paint(g); },
               [this](const kestrune::X11Event& e) { HandleEvent(e); })
{
    const std::pair<const char*, int> kinds[] = {
        {"Primitives", 1}, {"Modules", 2}, {"GUI Modules", 4}};
    for (const auto& [text, bit] : kinds)
    {
        auto b = std::make_unique<CGOToolboxTextBtn>(text, bit);
        // Layout keeps a button's size and changes only its position, so the width that fits the
        // text is set once here.
        b->SetRect(
            RectF(0.0f, 0.0f, CGOToolboxTextBtn::NeededWidth(text), CGOToolboxTextBtn::kHeight));
        m_firstRow.push_back(std::move(b));
    }
    for (int id : kCommonTypes)
        m_filterButtons.push_back(std::make_unique<CGOToolboxTypeBtn>(id));
    for (int id : kMoreTypes)
    {
        m_filterButtons.push_back(std::make_unique<CGOToolboxTypeBtn>(id));
        m_filterButtons.back()->SetVisible(false);
    }
    m_addButton.SetRect(RectF(0.0f, 0.0f, CGOToolboxTypeBtn::kWidth, CGOToolboxTypeBtn::kHeight));
    m_editField.SetVisible(false);
}

ToolboxFilterPane::~ToolboxFilterPane() = default;

// Only stores the size. The buttons stay where they are until the next Layout.
void ToolboxFilterPane::SetClientSize(float width, float height)
{
    m_width = width;
    m_height = height;
}

void ToolboxFilterPane::Layout(int width)
{
    if (width < 0)
        width = static_cast<int>(m_width);
    if (width < 1)
        return;
    // The left margin and the right limit. A width of 300 gives a margin of 18 and a limit of 282,
    // with 264 pixels between them, twelve steps of 22.
    const float c = static_cast<float>(ToolboxFilterPaneMargin(width));
    const float e = static_cast<float>(width) - c;
    float line = 0.0f, column = 0.0f;
    // Left to right, keeping the sizes, a step of 22 pixels (or the button's width and 2);
    // a button that would pass the right limit starts a new line.
    auto place = [&](CGraphicsObj* b)
    {
        const RectF r = b->GetRect();
        // The column test keeps a button wider than the whole line on the line it starts, instead
        // of leaving an empty line above it.
        if (column > 0.0f && c + column + r.Width > e)
        {
            line += kStep;
            column = 0.0f;
        }
        b->SetRect(RectF(c + column, line + 5.0f, r.Width, r.Height));
        column += std::max(kStep, r.Width + 2.0f);
    };
    for (const auto& b : m_firstRow)
        if (b->IsVisible())
            place(b.get());
    // The line of the last first-row button, kept because the edit field is aligned with that row
    // after line has moved on.
    const float firstLine = line;
    float lastRight = 0.0f;
    for (const auto& b : m_firstRow)
        if (b->IsVisible())
            lastRight = b->GetRect().GetRight();
    // One line of 22 and a gap of 5 separate the kind buttons from the type buttons.
    line += 27.0f;
    column = 0.0f;
    for (const auto& b : m_filterButtons)
        if (b->IsVisible())
            place(b.get());
    place(&m_addButton);
    if (m_editField.IsVisible())
    {
        // The room right of the first row after a gap of 20. With the limit at 282 and the last
        // button ending at 150 it is 112, so the field is 112 wide and ends at the limit; it never
        // grows beyond 150 there.
        const float l = e - (lastRight + 20.0f);
        if (l < 80.0f)
        {
            line += 23.0f;
            m_editField.SetRect(RectF(c + 5.0f, line + 10.0f, e - (c + 5.0f), 18.0f));
        }
        else
        {
            const float w = std::min(l, 150.0f);
            m_editField.SetRect(RectF(e - w, firstLine + 5.0f + 2.0f, w, 18.0f));
        }
    }
    // One row of kind buttons and one line of type buttons leave line at 27 and need 44 pixels; a
    // second line of types makes it 66.
    m_neededHeight = static_cast<int>(line) + 17;
}

void ToolboxFilterPane::Paint(Gdiplus::Graphics* g)
{
    Gdiplus::SolidBrush fill(Gdiplus::Color(0xFFD8D8D8u));
    g->FillRectangle(&fill, RectF(0.0f, 0.0f, m_width, m_height));
    DrawingQualityScope quality;
    quality.BeginSmooth(g, false);
    const Gdiplus::PointF none(0.0f, 0.0f);
    for (const auto& b : m_firstRow)
        b->DrawIfVisible(g, 1.0f, none);
    for (const auto& b : m_filterButtons)
        b->DrawIfVisible(g, 1.0f, none);
    m_addButton.DrawIfVisible(g, 1.0f, none);
    m_editField.DrawIfVisible(g, 1.0f, none);
    quality.End();
}

void ToolboxFilterPane::Redraw()
{
    m_window.Redraw();
}

// Touches the buttons alone. The model's kind mask and type list stay as they are, so clearing
// them is up to the caller.
void ToolboxFilterPane::ReleaseButtons(bool redraw)
{
    for (const auto& b : m_firstRow)
        b->Release();
    for (const auto& b : m_filterButtons)
        b->Release();
    if (redraw)
        Redraw();
}

void ToolboxFilterPane::ShowAllTypes(bool all)
{
    for (size_t i = std::size(kCommonTypes); i < m_filterButtons.size(); ++i)
    {
        // A hidden type filter stops filtering.
        if (!all && m_filterButtons[i]->IsSelected())
        {
            m_filterButtons[i]->Release();
            std::vector<int>& types = m_pModel->m_filter.m_types;
            types.erase(std::remove(types.begin(), types.end(), m_filterButtons[i]->m_value),
                        types.end());
        }
        m_filterButtons[i]->SetVisible(all);
    }
    // The text is also the state: Press reads "+" as a request to show the extra types.
    m_addButton.m_text = all ? "-" : "+";
    // The negative width lays out for the present client width, so a difference in height comes
    // from the buttons shown and not from a resize.
    const int before = m_neededHeight;
    Layout(-1);
    if (m_neededHeight != before && m_onHeightChanged)
        m_onHeightChanged();
}

CGOToolboxPaneBtn* ToolboxFilterPane::ButtonAt(Gdiplus::PointF p)
{
    if (m_addButton.HitTest(p))
        return &m_addButton;
    for (const auto& b : m_firstRow)
        if (b->HitTest(p))
            return b.get();
    for (const auto& b : m_filterButtons)
        if (b->HitTest(p))
            return b.get();
    return nullptr;
}

void ToolboxFilterPane::Press(CGOToolboxPaneBtn* button)
{
    ToolboxFilter& filter = m_pModel->m_filter;
    if (button == &m_addButton)
    {
        ShowAllTypes(m_addButton.m_text == "+");
        // Hiding the extra types may have taken some of them out of the filter, so the rows are
        // filtered again here too.
        m_pModel->Refilter();
        Redraw();
        return;
    }
    // Flipped first, because the branches below read the button's new state. For a kind button the
    // mask follows by bit: with 1 set, turning on 4 gives 5, and turning it off gives 1 again.
    button->SetSelected(!button->IsSelected());
    if (button->GetKind() == kGOKindToolboxTextBtn)
        filter.m_kindMask = button->IsSelected() ? (filter.m_kindMask | button->m_value)
                                                 : (filter.m_kindMask & ~button->m_value);
    else
    {
        // Removing the type before adding it keeps it in the list at most once.
        filter.m_types.erase(
            std::remove(filter.m_types.begin(), filter.m_types.end(), button->m_value),
            filter.m_types.end());
        if (button->IsSelected())
            filter.m_types.push_back(button->m_value);
    }
    m_pModel->Refilter();
    Redraw();
}

void ToolboxFilterPane::HandleEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    const Gdiplus::PointF p(static_cast<float>(e.x), static_cast<float>(e.y));
    switch (e.kind)
    {
    case X11Event::kResized:
        // For this event x and y carry the new size, not a position.
        SetClientSize(static_cast<float>(e.x), static_cast<float>(e.y));
        break;
    case X11Event::kMotion:
    case X11Event::kLeave:
        // Leaving the window counts as being over no button. m_pHot can be kept between events
        // because the constructor makes the buttons and this class later only shows or hides them.
        if (MoveHover(m_pHot, e.kind == X11Event::kMotion ? ButtonAt(p) : nullptr))
            Redraw();
        break;
    case X11Event::kButtonPress:
        if (e.button == 1)
            if (CGOToolboxPaneBtn* b = ButtonAt(p))
                Press(b);
        break;
    default:
        break;
    }
}
