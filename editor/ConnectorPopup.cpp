/*
 * Models the connector popup from layout to click. The constructor places the buttons for what the
 * item offers and selects the current type; size, hit tests and painting all read those same
 * buttons. A press remembers a button, and only a release on that button sends a type change or a
 * command text to the owner, after which the popup closes. Attach supplies the owner and the
 * window, and calls to either are skipped while it is null.
 */
#include "editor/ConnectorPopup.h"

#include "editor/ConnectorPopupButtons.h"
#include "engine/CInOutSymbol.h"
#include "gui/DrawingFunctions.h"

#include <algorithm>

using namespace Gdiplus;

namespace
{
constexpr float kMargin = 4.0f;
constexpr float kButton = 22.0f;
constexpr float kCommandWidth = 16.0f;
constexpr float kCommandStrip = 23.0f;
constexpr float kGroupGap = 7.0f;
constexpr float kLastColumn = 2 * kButton; // three buttons a row
constexpr int kBorderRoom = 5;

const char* CommandText(int kind)
{
    switch (kind)
    {
    case kGOKindIOModifierAddBtn:
        return "*Add";
    case kGOKindIOModifierRemoveBtn:
        return "*Delete";
    case kGOKindIOModifierRenameBtn:
        return "*Name";
    case kGOKindIOModifierMoveUpBtn:
        return "*MoveUp";
    case kGOKindIOModifierMoveDownBtn:
        return "*MoveDn";
    default:
        return nullptr;
    }
}

bool Contains(const CGOButton& button, PointF p)
{
    // HitTest is not const, so the cast lets const callers use it.
    return const_cast<CGOButton&>(button).HitTest(p) != nullptr;
}
} // namespace

const std::vector<int>& CIOModifierWnd::PaletteOrder()
{
    static const std::vector<int> order{
        20, 51, 21, 0,                         // template, value, bus
        9,  15, 2,  3,  1,  0,                 // trigger, boolean, float, int, string
        23, 24, 33, 0,                         // arrays
        39, 45, 44, 0,                         // streams
        5,  46, 25, 0,                         // poly
        6,  47, 31, 0,                         // mono
        28, 48, 0,                             // mono4
        4,  42, 0,                             // midi, voices
        7,  8,  12, 13, 14, 16, 43, 17, 18, 0, // graphics
        32, 29, 0,                             // bitmap and point arrays
        35, 36, 0,                             // memory
        27, 30, 0,                             // preset, rule
    };
    return order;
}

CString CIOModifierWnd::GetButtonText(const CGOButton& button)
{
    switch (button.GetKind())
    {
    case kGOKindIOModifierAddBtn:
        return "Add connector";
    case kGOKindIOModifierRemoveBtn:
        return "Delete connector";
    case kGOKindIOModifierRenameBtn:
        return "Rename connector";
    case kGOKindIOModifierMoveUpBtn:
        return "Move connector pp";
    case kGOKindIOModifierMoveDownBtn:
        return "Move connector down";
    case kGOKindIOModifierConnectorBtn:
    {
        const auto& typeButton = static_cast<const CGOIOModifierConnectorBtn&>(button);
        CString text;
        text.Format("Change connector to \"%s\"",
                    static_cast<const char*>(GetConnectorTypeName(typeButton.GetTypeId())));
        return text;
    }
    default:
        return CString();
    }
}

CIOModifierWnd::CIOModifierWnd(const CSchematicItem& item, int connector)
    : m_item(item), m_connector(connector), m_bUserConnectors(item.HasUserConnectors() ? 1 : 0)
{
    // The buttons must exist before SelectType can mark one, and BuildButtons relies on
    // m_bUserConnectors already being set.
    BuildButtons();
    SelectType(item.GetConnectorType(connector));
}

CIOModifierWnd::~CIOModifierWnd() = default;

void CIOModifierWnd::BuildButtons()
{
    if (m_bUserConnectors)
    {
        auto at = [](int k)
        { return RectF(kMargin, kMargin + kButton * k, kCommandWidth, kButton); };
        m_buttons.push_back(std::make_unique<CGOIOModifierAddBtn>(at(0), true));
        m_buttons.push_back(std::make_unique<CGOIOModifierRemoveBtn>(at(1), true));
        m_buttons.push_back(std::make_unique<CGOIOModifierRenameBtn>(at(2), true));
        m_buttons.push_back(std::make_unique<CGOIOModifierMoveUpBtn>(at(3), true));
        m_buttons.push_back(std::make_unique<CGOIOModifierMoveDownBtn>(at(4), true));
    }
    const std::vector<int> offered = m_item.GetConnectorTypeChoices(m_connector);
    const float left = kMargin + (m_bUserConnectors ? kCommandStrip : 0.0f);
    float d = 0;
    float c = 0;
    bool placed = false;
    // Here d is the column offset and c the row offset. Four offered types fill 0, 22 and 44 in
    // the first row, then wrap to 0 with c at 22; the group end closes that row at 44 and puts the
    // line at 51.
    for (int type : PaletteOrder())
    {
        if (type == 0)
        {
            // A group with nothing offered leaves neither a gap nor a line.
            if (!placed)
                continue;
            // A full last row has already moved c down, and a second step would leave an empty
            // row: three types end at 22 and get their line at 29.
            if (d > 0)
                c += kButton;
            c += kGroupGap;
            m_separatorYs.push_back(c);
            d = 0;
            placed = false;
            continue;
        }
        if (std::find(offered.begin(), offered.end(), type) == offered.end())
            continue;
        m_buttons.push_back(std::make_unique<CGOIOModifierConnectorBtn>(
            type, RectF(left + d, kMargin + c, kButton, kButton), true));
        placed = true;
        if (d >= kLastColumn)
        {
            c += kButton;
            d = 0;
        }
        else
            d += kButton;
    }
}

void CIOModifierWnd::Attach(IConnectorPopupOwner* owner, IConnectorPopupWindow* window)
{
    m_pOwner = owner;
    m_pWindow = window;
}

ClientSize CIOModifierWnd::GetClientSize() const
{
    float right = 0;
    float bottom = 0;
    for (const auto& button : m_buttons)
    {
        const RectF r = button->GetRect();
        right = std::max(right, r.X + r.Width);
        bottom = std::max(bottom, r.Y + r.Height);
    }
    // With the command column and a full palette row the right edge is 4 + 23 + 44 + 22 = 93, so
    // the width is 98.
    return ClientSize{static_cast<int>(right) + kBorderRoom,
                      static_cast<int>(bottom) + kBorderRoom};
}

Rect CIOModifierWnd::GetWindowRect(Point screenPoint, ClientSize virtualScreen) const
{
    const ClientSize size = GetClientSize();
    // On a screen 1920 wide, a popup 98 wide opened at 1900 moves to 1822.
    const int x = std::min(screenPoint.X, virtualScreen.width - size.width);
    const int y = std::min(screenPoint.Y, virtualScreen.height - size.height);
    return Rect(x, y, size.width, size.height);
}

void CIOModifierWnd::SelectType(int type)
{
    for (const auto& button : m_buttons)
        if (button->GetKind() == kGOKindIOModifierConnectorBtn)
            button->SetSelected(static_cast<CGOIOModifierConnectorBtn&>(*button).GetTypeId() ==
                                type);
    // Kept even when no button has this type, so a selection may have no highlighted button.
    m_selectedType = type;
}

CGOButton* CIOModifierWnd::ButtonAt(PointF p) const
{
    if (p.X == kNoPoint && p.Y == kNoPoint)
        return nullptr;
    for (const auto& button : m_buttons)
        if (!button->IsDisabled() && Contains(*button, p))
            return button.get();
    return nullptr;
}

void CIOModifierWnd::UpdateHover(PointF p)
{
    CGOButton* hovered = ButtonAt(p);
    // The |= below does not short-circuit, so every button gets its new state and the one hovered
    // before is cleared.
    bool changed = false;
    for (const auto& button : m_buttons)
        changed |= button->SetHover(button.get() == hovered);
    if (changed && m_pWindow)
        m_pWindow->RepaintNow();
    if (!m_pWindow)
        return;
    if (hovered)
    {
        const CString text = GetButtonText(*hovered);
        m_pWindow->ShowToolTip(text, hovered->GetRect());
        if (m_pOwner)
            m_pWindow->SendStatusText(CString(), text);
    }
    else
    {
        m_pWindow->HideToolTip();
        if (m_pOwner)
            m_pWindow->SendStatusText(CString(), CString());
    }
}

void CIOModifierWnd::Close()
{
    // The state is settled before the window closes, since that call may destroy this object;
    // nothing may touch a member after it.
    m_bClosed = true;
    m_pPressed = nullptr;
    if (m_pWindow)
        m_pWindow->Close();
}

bool CIOModifierWnd::OnKeyDown(int key)
{
    if (key != kKeyTab && key != kKeyReturn && key != kKeyEscape)
        return false;
    Close();
    return true;
}

bool CIOModifierWnd::OnLButtonDown(PointF p)
{
    const ClientSize size = GetClientSize();
    // A press outside the client area dismisses the popup. The far edges count as outside: at
    // width 98, x = 97 stays in and 98 closes.
    if (p.X < 0 || p.Y < 0 || p.X >= static_cast<float>(size.width) ||
        p.Y >= static_cast<float>(size.height))
    {
        Close();
        return true;
    }
    m_pressPoint = p;
    // With no button held, a press repaints even when it hits none. A button still held from an
    // earlier press is let go first, so at most one is down.
    bool changed = m_pPressed == nullptr;
    if (m_pPressed)
        changed |= m_pPressed->SetPressed(false);
    m_pPressed = ButtonAt(p);
    if (m_pPressed)
        changed |= m_pPressed->SetPressed(true);
    if (changed && m_pWindow)
        m_pWindow->RepaintNow();
    return false;
}

bool CIOModifierWnd::OnLButtonUp(PointF p)
{
    CGOButton* pressed = m_pPressed;
    if (pressed && Contains(*pressed, p))
    {
        const int kind = pressed->GetKind();
        if (kind == kGOKindIOModifierConnectorBtn)
        {
            const int type = static_cast<CGOIOModifierConnectorBtn&>(*pressed).GetTypeId();
            // Type 0 would keep the earlier selection, which is then what the owner receives.
            // Choosing the type already selected still sends an edit.
            if (type != 0)
                SelectType(type);
            if (m_pOwner)
                m_pOwner->ChangeConnectorType(m_item, m_connector, m_selectedType);
        }
        else if (const char* command = CommandText(kind); command && m_pOwner)
            m_pOwner->RunConnectorCommand(command, m_item, m_connector);
        if (kind != kGOKindIOModifierRenameBtn && m_pOwner)
            m_pOwner->Repaint();
        // Closing comes last because the owner calls above use m_item, which may go with the
        // model.
        Close();
        return true;
    }
    // Released elsewhere, the press is cancelled and the popup stays open. Moves were ignored
    // during the press, so the hover is brought up to date for p.
    if (pressed)
    {
        pressed->SetPressed(false);
        m_pPressed = nullptr;
    }
    m_pressPoint = PointF(kNoPoint, kNoPoint);
    UpdateHover(p);
    return false;
}

void CIOModifierWnd::OnMouseMove(PointF p)
{
    if (m_pPressed)
        return;
    // Asked on each unpressed move, so a pointer that left and came back is tracked again.
    if (m_pWindow)
        m_pWindow->TrackMouseLeave();
    UpdateHover(p);
}

void CIOModifierWnd::OnMouseLeave()
{
    UpdateHover(PointF(kNoPoint, kNoPoint));
}

void CIOModifierWnd::Paint(Graphics* g) const
{
    if (!g)
        return;
    const ClientSize size = GetClientSize();
    const auto w = static_cast<float>(size.width);
    const auto h = static_cast<float>(size.height);
    SolidBrush back{Color(255, 216, 216, 216)};
    g->FillRectangle(&back, RectF(0, 0, w, h));
    Pen line{Color(255, 200, 200, 200), 1.0f};
    // Without the command column the lines start at 1, just inside the border.
    const float lineStart = m_bUserConnectors ? kCommandStrip : 1.0f;
    for (float y : m_separatorYs)
        g->DrawLine(&line, lineStart, y, w, y);
    if (m_bUserConnectors)
    {
        SolidBrush strip{Color(255, 230, 230, 230)};
        g->FillRectangle(&strip, RectF(0, 0, kCommandStrip, h));
        g->DrawLine(&line, kCommandStrip, 0, kCommandStrip, h);
    }
    DrawingQualityScope quality;
    quality.BeginSmooth(g, false);
    for (const auto& button : m_buttons)
        button->DrawIfVisible(g, 1.0f, PointF(0, 0));
    quality.End();
    Pen border{Color(255, 120, 120, 120), 1.0f};
    // GDI+ draws the far edges at x + width and y + height, so one less keeps them on the last
    // visible pixels.
    g->DrawRectangle(&border, RectF(0, 0, w - 1, h - 1));
}
