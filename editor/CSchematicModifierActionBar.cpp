// The module action bar below the selection: which actions it offers and in which order, its
// geometry and hit test, its painting with one icon per action, and the toggles that act on
// the whole selection.
#include "editor/ActionBar.h"
#include "editor/CSchematicModifier.h"

#include "gui/DrawingFunctions.h"
#include "platform/app/RunMode.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Gdiplus;

namespace
{
// Derives the whole bar from the current selection: GetModuleActionIds rebuilds the ordered id
// list on each call and nothing is cached. Button geometry, hit testing and painting index into
// that list, so a button index holds only while the selection and the states of its items stay
// unchanged. HitTestActionBar turns a point into an index and GetModuleActionId turns that index
// into an id. Positions hang off GetSelectionRect(true, false, false) and scale with GetZoom,
// while the toggles and export calls act directly on the selected items.
constexpr ARGB kBarFill = 0xAAFFFFFF;
constexpr ARGB kBarOutline = 0xFFFFFFFF;
constexpr ARGB kBarOutlineBlinking = 0xC84078FF;
constexpr ARGB kIconColour = 0xFF404040;
constexpr float kEpsilon = std::numeric_limits<float>::epsilon(); // 1.1920929e-7

// In run modes 3 and 4 the ids 10 and 14 are withheld from the bar; the other ids do not depend on
// the run mode.
bool Hosted()
{
    const int mode = GetRunMode();
    return mode == 3 || mode == 4;
}

// The square shrunk by a on the left and right and by b at the top and bottom.
RectF Inset(const RectF& s, float a, float b)
{
    // Nothing is clamped, so an inset of more than half a side would give a negative size. The
    // largest one used below is w / 3.2, which still leaves 0.375 of the width.
    return RectF(s.X + a, s.Y + b, s.Width - 2 * a, s.Height - 2 * b);
}
} // namespace

// ---- what is offered ----

std::vector<int16_t> CSchematicModifier::GetModuleActionIds() const
{
    const size_t n = m_selection.size();
    const bool one = n == 1;
    // With nothing selected this is a default item. The entries below test the count before they
    // ask it anything, so the order of the && operands matters.
    const CSchematicItem first = n ? m_selection.front() : CSchematicItem();
    const bool oneModule = one && first.HasRules();
    // Asks whether at least one selected item passes the given test; an empty selection gives
    // false.
    const auto any = [&](bool (CSchematicItem::*test)() const)
    {
        return std::any_of(m_selection.begin(), m_selection.end(),
                           [&](const CSchematicItem& item) { return (item.*test)(); });
    };
    // The position in this table is the action id, so inserting or removing a row renumbers every
    // id after it. Entry 0 is unconditional, so the resulting list holds at least id 0 even
    // without a selection.
    const bool offered[16] = {
        true,
        one,
        oneModule && first.GetModuleViewFlag(),
        n >= 1,
        n >= 2,
        any(&CSchematicItem::HasRules),
        any(&CSchematicItem::HasEditablePanel),
        any(&CSchematicItem::HasFrontPanelGuis),
        one && first.GetModuleViewFlag() && first.CanShowProperties(),
        false,
        oneModule && first.HasOnlyStreamOrMidiConnectors() && !Hosted(),
        false,
        one && first.GetModuleViewFlag() && first.CanToggleFrontPanel(),
        one && first.HasFrontPanelGuis(),
        oneModule && !Hosted(),
        oneModule && first.HasFrontPanelGuis(),
    };
    // This is the left-to-right order of the buttons, and an id missing here stays hidden even if
    // its table entry is true. Ids 9 and 11 are left out and are also false above. Two selected
    // items that pass none of the any() tests give 0, 3, 4.
    static const int16_t kOrder[] = {0, 1, 2, 3, 4, 5, 8, 12, 13, 7, 6, 10, 14, 15};
    std::vector<int16_t> ids;
    for (int16_t id : kOrder)
        if (offered[id])
            ids.push_back(id);
    return ids;
}

// Accepts the -1 that HitTestActionBar returns for a miss and passes it on as -1, as it does for
// an index just past the end of the list.
int CSchematicModifier::GetModuleActionId(int index) const
{
    const int16_t i = static_cast<int16_t>(index);
    const std::vector<int16_t> ids = GetModuleActionIds();
    if (i < 0 || i >= static_cast<int>(ids.size()))
        return -1;
    return ids[static_cast<size_t>(i)];
}

// ---- geometry ----

RectF CSchematicModifier::GetActionBarRect(float x, float y) const
{
    // The width is one zoom unit more than the length PaintActionBar draws, (2n + 1.5) x zoom.
    // With three actions at zoom 8 this gives 68 by 18, while the painted tab is 60 long.
    const float z = GetZoom();
    const float n = static_cast<float>(GetModuleActionIds().size());
    return RectF(x, y, (2 * n + 2.5f) * z, 2 * z + 2);
}

RectF CSchematicModifier::GetActionButtonRect(int index) const
{
    const float z = GetZoom();
    const RectF r = GetSelectionRect(true, false, false);
    // Buttons are squares of two zoom units, laid edge to edge after a margin of half a unit and
    // one pixel below the selection. At zoom 8 with selection bounds (100, 50, 200, 40), index 2
    // gives x = 100 + 4 + 32 = 136, y = 91 and a side of 16. The index is not checked against the
    // list.
    return RectF(r.X + z / 2 + static_cast<float>(index) * 2 * z, r.Y + r.Height + 1, 2 * z, 2 * z);
}

int CSchematicModifier::HitTestActionBar(int x, int y) const
{
    const RectF r = GetSelectionRect(true, false, false);
    const int n = static_cast<int>(GetModuleActionIds().size());
    // The id list is not empty even without a selection, so it is the bounds test that rejects a
    // selection rectangle without area.
    if (!(r.Width > kEpsilon) || !(r.Height > kEpsilon) || n == 0)
        return -1;
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    for (int i = 0; i < n; ++i)
    {
        const RectF b = GetActionButtonRect(i);
        // Left and top edges belong to a button, right and bottom edges do not, so neighbours
        // never both claim a point. If button 0 spans 104 to 120, x = 120 belongs to button 1.
        if (b.X <= px && px < b.X + b.Width && b.Y <= py && py < b.Y + b.Height)
            return i;
    }
    return -1;
}

// ---- toggles ----

bool CSchematicModifier::IsAnyPanelNotInEditMode() const
{
    return std::any_of(m_selection.begin(), m_selection.end(),
                       [](const CSchematicItem& item)
                       { return item.HasEditablePanel() && item.AllowsGuiEdit(); });
}

bool CSchematicModifier::IsAnyShownInParent() const
{
    return std::any_of(m_selection.begin(), m_selection.end(),
                       [](const CSchematicItem& item) { return item.IsShownInParent(); });
}

void CSchematicModifier::ToggleEditPanel()
{
    // The state is read once before the loop, so toggling one item cannot change the choice for
    // the next. In a mixed selection only the items that allow GUI editing are toggled; if none
    // does, every item with an editable panel is.
    const bool a = IsAnyPanelNotInEditMode();
    for (const CSchematicItem& item : m_selection)
        if (item.HasEditablePanel() && item.AllowsGuiEdit() == a)
            item.ToggleEditPanel();
}

void CSchematicModifier::ToggleShowInParent()
{
    // A mixed selection is first brought to one state. With one item shown and one hidden, f is
    // true, so the shown one is hidden and the other left alone; the next call finds f false and
    // shows both, provided they have front panel GUIs.
    const bool f = IsAnyShownInParent();
    for (const CSchematicItem& item : m_selection)
        if (item.HasFrontPanelGuis() && item.IsShownInParent() == f)
            item.SetShownInParent(!f);
}

void CSchematicModifier::CreateVstFromSelection()
{
    // Repeats the single-module condition because the offered list is not consulted here; for any
    // other selection the call does nothing.
    if (m_selection.size() == 1 && m_selection.front().HasRules())
        m_selection.front().ExportVstPlugin();
}

void CSchematicModifier::CreateStandaloneFromSelection()
{
    if (m_selection.size() == 1 && m_selection.front().HasRules())
        m_selection.front().ExportExecutable();
}

// ---- painting ----

void CSchematicModifier::PaintActionBar(Graphics* g, RectF r)
{
    // r is the selection's rectangle in the coordinates being painted, not the bar's own: the tab
    // starts at its bottom left corner and hangs below it.
    const std::vector<int16_t> ids = GetModuleActionIds();
    if (!g || ids.empty() || m_bBusy)
        return;
    const float z = GetZoom();
    const float n = static_cast<float>(ids.size());
    const float length = (2 * n + 1.5f) * z, height = 2 * z + 2;
    const float left = r.X, top = r.Y + r.Height, right = left + length, bottom = top + height;
    GraphicsPath tab;
    float bottomRight = right - z; // where the bottom edge leaves the bottom-right corner
    // Decides whether the tab ends under the selection or sticks out past it. With five actions at
    // zoom 8 the length is 92: a selection 100 wide takes the first branch, one 80 wide takes the
    // second.
    if (length <= r.Width)
    {
        // the tab's end runs into the selection's bottom edge: one large bottom-right corner
        const float d = 2 * height;
        tab.AddLine(left, top, right, top);
        // The arc's box is twice the tab's height, so its radius equals the full height: the
        // quarter circle starts exactly at the top right corner and reaches the bottom edge at
        // right - height.
        tab.AddArc(right - d, bottom - d, d, d, 0, 90);
        bottomRight = right - height;
    }
    else
    {
        // The end that sticks out is rounded at both corners with a radius of one zoom unit.
        tab.AddLine(left, top, right - z, top);
        tab.AddArc(right - 2 * z, top, 2 * z, 2 * z, 270, 90);
        tab.AddArc(right - 2 * z, bottom - 2 * z, 2 * z, 2 * z, 0, 90);
    }
    // For a single button the explicit edge is omitted, because at low zoom bottomRight can lie
    // left of left + z. GDI+ joins consecutive pieces of an open figure with a straight line
    // anyway.
    if (ids.size() > 1)
        tab.AddLine(bottomRight, bottom, left + z, bottom);
    // Only the bottom left corner is rounded on this side. Closing the figure adds the straight
    // left edge up to the square top corner that meets the selection.
    tab.AddArc(left, bottom - 2 * z, 2 * z, 2 * z, 90, 90);
    tab.CloseFigure();
    // The bar takes part in the flash only for a single selected item; with several selected its
    // outline keeps the normal colour.
    const bool blinking = m_selection.size() == 1 && m_selection.front().m_highlight;
    SolidBrush fill{Color(kBarFill)};
    Pen outline(Color(blinking ? kBarOutlineBlinking : kBarOutline), z / 4);
    DrawingQualityScope quality;
    quality.BeginSmooth(g, false);
    g->FillPath(&fill, &tab);
    g->DrawPath(&outline, &tab);
    // One pen serves all icons in turn, so an icon that changes its caps must put them back before
    // it returns.
    Pen icon(Color(kIconColour), z / 5);
    // Button rectangles are relative to these bounds, and the difference to r is added to each.
    // Bounds at (100, 50) painted at (20, 10) shift every icon by (-80, -40). Only the position is
    // corrected, so r needs the same height as these bounds for the icons to sit inside the tab.
    const RectF bounds = GetSelectionRect(true, false, false);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        RectF square = GetActionButtonRect(static_cast<int>(i));
        // the buttons follow the bar wherever it is painted
        square.X += r.X - bounds.X;
        square.Y += r.Y - bounds.Y;
        PaintActionIcon(g, ids[i], square, &icon);
    }
    quality.End();
}

void CSchematicModifier::PaintActionIcon(Graphics* g, int id, RectF s, Pen* pen)
{
    if (!g || !pen)
        return;
    const float z = GetZoom();
    const float w = s.Width;
    const bool one = m_selection.size() == 1;
    // Holds a real item only for a single selection; otherwise it is a default item, which is why
    // the cases below test `one` before they rely on it.
    const CSchematicItem first = one ? m_selection.front() : CSchematicItem();
    const auto highlight = [&]
    {
        // The backdrop is 14 percent larger than the button and centred on it, so it overlaps the
        // neighbouring buttons slightly: a 16 pixel button gets a box of 18.24.
        const RectF h(s.X - 0.07f * w, s.Y - 0.07f * w, w * 1.14f, w * 1.14f);
        SolidBrush back{Color(0x1E404040)};
        Pen edge(Color(0xA0808080), z / 8);
        FillRoundedRect(g, &back, h, z / 4);
        DrawRoundedRect(g, &edge, h, z / 4);
    };
    const auto letters = [&](const char* a, const char* b, const char* c, float down)
    {
        // Three letters do not fit the square, so they use a strip half as wide again, centred on
        // it. For a 16 pixel button that is 24, or 8 per letter; the outer letters are aligned
        // towards the middle one to keep the word tight.
        const RectF wide(s.X - w / 4, s.Y + down, w * 1.5f, w);
        const float third = wide.Width / 3;
        const char* texts[] = {a, b, c};
        const StringAlignment aligns[] = {StringAlignmentFar, StringAlignmentCenter,
                                          StringAlignmentNear};
        for (int k = 0; k < 3; ++k)
            DrawStringWithFontName(g, RectF(wide.X + k * third, wide.Y, third, wide.Height),
                                   texts[k], "Arial", 1.1f * z, FontStyleRegular, kIconColour,
                                   aligns[k], StringAlignmentCenter, false);
    };
    switch (id)
    {
    case kActionDelete:
    {
        const RectF b = Inset(s, w / 4, w / 4);
        g->DrawLine(pen, b.X, b.Y, b.X + b.Width, b.Y + b.Height);
        g->DrawLine(pen, b.X, b.Y + b.Height, b.X + b.Width, b.Y);
        break;
    }
    case kActionSetName:
    {
        const RectF b = Inset(s, w / 3.3f, w / 3.8f);
        // Round caps soften the free ends of the stroke. The pen goes on to the next icon, so the
        // flat caps are restored below.
        pen->SetLineCap(LineCapRound, LineCapRound, DashCapRound);
        const PointF n[] = {{b.X, b.Y + b.Height},
                            {b.X, b.Y},
                            {b.X + b.Width, b.Y + b.Height},
                            {b.X + b.Width, b.Y}};
        g->DrawLines(pen, n, 4);
        pen->SetLineCap(LineCapFlat, LineCapFlat, DashCapFlat);
        break;
    }
    case kActionMoveIntoModule:
    {
        const RectF b = Inset(s, w / 3.5f, w / 3.5f);
        pen->SetLineCap(LineCapRound, LineCapRound, DashCapRound);
        const PointF t[] = {{b.X, b.Y}, {b.X + b.Width, b.Y}, {b.X + b.Width / 2, b.Y + b.Height}};
        g->DrawPolygon(pen, t, 3);
        pen->SetLineCap(LineCapFlat, LineCapFlat, DashCapFlat);
        break;
    }
    case kActionMakeModule:
    {
        const RectF b = Inset(s, w / 4, w / 3.8f);
        DrawRoundedRect(g, pen, b, b.Width / 2);
        break;
    }
    case kActionLinkSelected:
    {
        const RectF b = Inset(s, w / 4, w / 4);
        const float d = b.Width / 2.2f;
        g->DrawEllipse(pen, b.X, b.Y + b.Height - d, d, d);
        g->DrawEllipse(pen, b.X + b.Width - d, b.Y, d, d);
        const PointF p(b.X + d / 2, b.Y + b.Height - d / 2), q(b.X + b.Width - d / 2, b.Y + d / 2);
        // Each end of the connecting line is pulled back by the circle's radius plus a small gap.
        // In a 16 pixel button the centres are about 6.2 apart and k is about 2.2, which leaves a
        // line of about 1.7.
        const float k = b.Width / 20 + d / 2;
        const float dx = q.X - p.X, dy = q.Y - p.Y;
        const float len = std::sqrt(dx * dx + dy * dy);
        // The test also guards the division: in a button of zero size len is 0 and no line is
        // drawn.
        if (len > 2 * k)
            g->DrawLine(pen, p.X + dx * k / len, p.Y + dy * k / len, q.X - dx * k / len,
                        q.Y - dy * k / len);
        break;
    }
    case kActionAddToToolbox:
    {
        const RectF b = Inset(s, w / 5, w / 5);
        g->DrawLine(pen, b.X + b.Width / 2, b.Y, b.X + b.Width / 2, b.Y + b.Height);
        g->DrawLine(pen, b.X, b.Y + b.Height / 2, b.X + b.Width, b.Y + b.Height / 2);
        break;
    }
    case kActionToggleEditPanel:
    {
        const RectF b = Inset(s, w / 3.8f, w / 4);
        g->DrawRectangle(pen, b.X, b.Y + b.Height / 2.2f, b.Width, 0.6f * b.Height);
        const float aw = 2 * b.Width / 3, ah = 2 * b.Height / 3 + b.Height / 5;
        const float ay = b.Y - b.Height / 20;
        // Draws the shackle of a padlock over the body. While some selected panel allows GUI
        // editing it is centred, with a sixth of the width free on each side; otherwise it swings
        // out to the right and its shorter sweep leaves it open.
        if (IsAnyPanelNotInEditMode())
            g->DrawArc(pen, b.X + b.Width / 6, ay, aw, ah, 180, 180);
        else
            g->DrawArc(pen, b.X + b.Width - b.Width / 6, ay, aw, ah, 180, 140);
        break;
    }
    case kActionToggleShowInParent:
    {
        const RectF b = Inset(s, w / 4, w / 4);
        g->DrawEllipse(pen, b.X - b.Width / 8, b.Y + b.Height / 24, b.Width + b.Width / 4,
                       b.Height - b.Height / 12);
        Pen thin(Color(kIconColour), z / 10);
        g->DrawEllipse(&thin, Inset(b, b.Width / 4, b.Width / 5));
        // The eye is struck through only when no selected item is shown in its parent, the same
        // state in which ToggleShowInParent would show items.
        if (!IsAnyShownInParent())
        {
            Pen stroke(Color(0xB4404040), z / 8);
            g->DrawLine(&stroke, s.X, s.Y + s.Height, s.X + s.Width, s.Y);
        }
        break;
    }
    case kActionProperties:
    {
        if (one && first.HasRules() && first.HasPropertiesGui())
            highlight();
        const RectF b = Inset(s, w / 3.2f, w / 3.8f);
        g->DrawLine(pen, b.X, b.Y, b.X, b.Y + b.Height);
        g->DrawLine(pen, b.X, b.Y, b.X + 0.75f * b.Width, b.Y);
        g->DrawLine(pen, b.X, b.Y + b.Height / 2, b.X + 0.75f * b.Width, b.Y + b.Height / 2);
        // The half circle is centred at three quarters of the box width, exactly where the two
        // horizontal bars end, so the bowl of the P closes without a gap.
        g->DrawArc(pen, b.X + b.Width / 2, b.Y, b.Width / 2, b.Height / 2, 270, 180);
        break;
    }
    case kActionCreateVst:
        letters("V", "S", "T", 0);
        break;
    case kActionCreateVstPlugin:
        letters("V", "S", "T", s.Height / 10);
        break;
    case kActionCreateStandalone:
        letters("E", "X", "E", s.Height / 10);
        break;
    case kActionToggleAutoSync:
    {
        const RectF b = Inset(s, w / 4, w / 4);
        // A separate pen carries the colour and the arrow cap, so the shared one needs no
        // restoring.
        Pen arc(Color(0xFF5578EB), pen->GetWidth());
        arc.SetEndCap(LineCapArrowAnchor);
        // The two arcs start half a turn apart and sweep 110 degrees each, which leaves a gap of
        // 70 degrees in front of each arrowhead.
        g->DrawArc(&arc, b, -20, 110);
        g->DrawArc(&arc, b, 160, 110);
        if (one && !first.HasModuleId())
        {
            Pen stroke(Color(0xB4404040), z / 8);
            g->DrawLine(&stroke, s.X, s.Y + s.Height, s.X + s.Width, s.Y);
        }
        break;
    }
    case kActionToggleFrontPanel:
    {
        if (!one)
            break;
        if (first.HasFrontPanelGuis())
            highlight();
        const RectF b = Inset(s, w / 4, w / 3.8f);
        Pen faint(Color(0x80404040), pen->GetWidth());
        // The same shape is drawn at half opacity when the item's front panel cannot be toggled.
        Pen* use = first.CanToggleFrontPanel() ? pen : &faint;
        g->DrawLine(use, b.X + b.Width / 2, b.Y + b.Height / 2, b.X + b.Width, b.Y + b.Height / 2);
        g->DrawArc(use, b, 0, 310);
        break;
    }
    case kActionToggleMinimize:
    {
        if (!one)
            break;
        const RectF b = Inset(s, w / 4, w / 4);
        SolidBrush dark{Color(kIconColour)};
        if (first.IsPanelMinimized())
        {
            g->FillRectangle(&dark, b.X, b.Y + b.Height / 2, b.Width / 2, b.Height / 2);
            g->DrawLine(pen, b.X + b.Width / 2, b.Y + b.Height / 2, b.X + b.Width * 0.85f,
                        b.Y + b.Height * 0.15f);
            const PointF head[] = {{b.X + b.Width, b.Y},
                                   {b.X + b.Width * 0.6f, b.Y},
                                   {b.X + b.Width, b.Y + b.Height * 0.4f}};
            g->FillPolygon(&dark, head, 3);
        }
        else
        {
            SolidBrush light{Color(0xFFEBEBEB)};
            const RectF lower(b.X, b.Y + b.Height / 3, b.Width * 2 / 3, b.Height * 2 / 3);
            g->DrawRectangle(pen, b.X + b.Width / 3, b.Y, b.Width * 2 / 3, b.Height * 2 / 3);
            // The fill must come after the rear box and before the front outline: it covers the
            // part of the rear box that lies behind the front one.
            g->FillRectangle(&light, lower);
            g->DrawRectangle(pen, lower);
        }
        break;
    }
    case kActionFocusMode:
    {
        const RectF b = Inset(s, w / 4.5f, w / 4.5f);
        // The handle starts at the lens rim: the circle has centre and radius 0.35 of the box, so
        // its lower right point lies at about 0.35 + 0.35 x 0.707 = 0.6 in both directions.
        g->DrawLine(pen, b.X + 0.6f * b.Width, b.Y + 0.6f * b.Height, b.X + 0.95f * b.Width,
                    b.Y + 0.95f * b.Height);
        g->DrawEllipse(pen, b.X, b.Y, 0.7f * b.Width, 0.7f * b.Width);
        break;
    }
    // An id without an icon leaves its button blank, but the button keeps its place and still
    // takes hits.
    default:
        break;
    }
}
