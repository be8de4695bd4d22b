// What the schematic window shows between presses (see CSchematicWnd.h): the rings around the
// hovered connector and the link's target, the hovered link, the label highlight, the hovered
// action button, the link proposals and their timers, the cursor, the status texts, the
// tooltip's text and the mouse wheel; and the overlays that draw the feedback of the gesture
// in progress over the schematic.
#include "editor/CSchematicWnd.h"

#include "editor/ActionBar.h"
#include "editor/LinkActions.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "gui/DrawingFunctions.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/keyboard/KeyStateTable.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"
#include "resources/StringResources.h"
#include "schematic/ModifierKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using Gdiplus::Point;
using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
constexpr int kVkSpace = 0x20, kVkLMenu = 0xA4;
// A tip's rectangle must be wider and taller than this to show.
constexpr float kMinTipSize = 1.1920929e-7f;

// Exact comparison with no tolerance: a ring counts as unmoved when its rectangle is recomputed
// from the same zoom, origin and item.
bool SameRect(const RectF& a, const RectF& b)
{
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
}

// The order matters: the same links listed in another order count as different.
bool SameLinks(const std::vector<LinkEnds>& a, const std::vector<LinkEnds>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].Equals(b[i]))
            return false;
    return true;
}

// 0.59 green + 0.30 red + 0.11 blue.
float Brightness(Gdiplus::ARGB c)
{
    // The result runs from 0 to 255 and ignores alpha. Pure green gives about 150 and pure red
    // about 77, so with the threshold of 128 in PaintHoveredLink green counts as bright and red as
    // dark.
    return 0.59f * static_cast<float>((c >> 8) & 0xFF) +
           0.30f * static_cast<float>((c >> 16) & 0xFF) + 0.11f * static_cast<float>(c & 0xFF);
}

Gdiplus::ARGB WithAlpha(Gdiplus::ARGB c, uint32_t alpha)
{
    // The shift keeps just the low eight bits of alpha, so pass 0 to 255.
    return (c & 0x00FFFFFFu) | (alpha << 24);
}

bool SpaceHeld()
{
    return kestrune::ProcessKeyStateTable().IsVirtualKeyDown(kVkSpace);
}

bool LeftAltHeld()
{
    return kestrune::ProcessKeyStateTable().IsVirtualKeyDown(kVkLMenu);
}

// The status-text string of a hovered module action (0 when the action has none).
int ActionStatusTextId(int actionId)
{
    // Indexed directly by action id, 0 to 15, so the order of the entries must follow the ids. Ids
    // 9 and 10 share one string.
    static constexpr int kIds[] = {17053, 17060, 17057, 17056, 17052, 17051, 17038, 17046,
                                   17036, 17035, 17035, 17048, 17040, 17039, 17034, 17075};
    return actionId >= 0 && actionId < static_cast<int>(std::size(kIds)) ? kIds[actionId] : 0;
}

CString Format(const char* format, int a, int b = 0, int c = 0, int d = 0)
{
    // Callers pass up to four ints, and printf ignores those the format doesn't use. Text beyond
    // 127 characters is cut off, not overrun.
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
    return CString(buffer);
}
} // namespace

// ---- rings ----

void CSchematicWnd::ShowRing(HoverRing& ring, bool visible, RectF r, bool invalidate)
{
    if (!visible)
    {
        HideRing(ring, invalidate);
        return;
    }
    // A ring that has moved is hidden first, which clears its flag, so the block below shows it
    // again at the new place. A visible ring with an unchanged rectangle falls through both tests
    // and causes no repaint.
    if (ring.visible && !SameRect(ring.rect, r))
        HideRing(ring, invalidate);
    if (!ring.visible)
    {
        ring.visible = true;
        ring.rect = r;
        if (invalidate)
            MarkDirty();
    }
}

void CSchematicWnd::HideRing(HoverRing& ring, bool invalidate)
{
    // With invalidate set this asks for a repaint even when the ring was already hidden, so
    // callers on a frequent path should test for a change first, as UpdateConnectorRing does.
    ring.visible = false;
    if (invalidate)
        MarkDirty();
    ring.rect = RectF();
}

// ---- the overlays ----

void CSchematicWnd::PaintOverlays(Gdiplus::Graphics* g)
{
    // Later calls paint over earlier ones, so the proposed links end up on top of the rings and
    // highlights. Line widths and corner sizes are multiples of the zoom and scale with the
    // schematic.
    const float z = Zoom();
    DrawingQualityScope quality;
    quality.BeginSmooth(g, false);
    // The rectangle is empty while no action button is hovered; UpdateActionHover sets and clears
    // it.
    if (HasArea(m_actionButtonRect))
    {
        Gdiplus::SolidBrush fill(Gdiplus::Color(0x32404040));
        Gdiplus::Pen outline(Gdiplus::Color(0xFFBEBEBE), z * 0.125f);
        FillRoundedRect(g, &fill, m_actionButtonRect, z * 0.25f);
        DrawRoundedRect(g, &outline, m_actionButtonRect, z * 0.25f);
    }
    // The hover ring's rectangle was already grown by one zoom unit when UpdateConnectorRing
    // stored it. It is grown by another here and by a quarter unit in PaintRing, so changing one
    // of the three shifts the drawn circle.
    if (m_hoverRing.visible)
        PaintRing(g, Grown(m_hoverRing.rect, z));
    if (m_targetRing.visible)
        PaintRing(g, Grown(m_targetRing.rect, z));
    if (m_dragMode == kDragLink)
        PaintLinkDrag(g);
    else if (m_dragMode == kDragPanelBand)
        PaintPanelBand(g, z);
    if (m_bLinkHover)
        PaintHoveredLink(g);
    if (m_bLabelHover)
        PaintLabelHighlight(g, false);
    PaintProposedLinks(g);
    quality.End();
}

void CSchematicWnd::PaintRing(Gdiplus::Graphics* g, RectF r)
{
    if (!HasArea(r))
        return;
    const float w = Zoom() / 4;
    Gdiplus::Pen pen(Gdiplus::Color(0x64FFFFFF), w);
    g->DrawEllipse(&pen, Grown(r, w));
}

void CSchematicWnd::PaintLinkDrag(Gdiplus::Graphics* g)
{
    const float z = Zoom();
    if (m_bShowLinkDragImage && m_linkDragImage)
    {
        // The fourth row scales alpha by 0.5 and the colours pass unchanged, so the image is drawn
        // half transparent over the schematic.
        Gdiplus::ColorMatrix half = {{{1, 0, 0, 0, 0},
                                      {0, 1, 0, 0, 0},
                                      {0, 0, 1, 0, 0},
                                      {0, 0, 0, 0.5f, 0},
                                      {0, 0, 0, 0, 1}}};
        Gdiplus::ImageAttributes attributes;
        attributes.SetColorMatrix(&half);
        const float w = static_cast<float>(m_linkDragImage->GetWidth());
        const float h = static_cast<float>(m_linkDragImage->GetHeight());
        // The destination has the image's own pixel size, so it isn't scaled here. It starts four
        // grid squares up and left of the link's loose end.
        g->DrawImage(m_linkDragImage.get(), RectF(m_linkEnd.X - 4 * z, m_linkEnd.Y - 4 * z, w, h),
                     0, 0, w, h, Gdiplus::UnitPixel, &attributes);
    }
    // The test uses the point where the drag was pressed, not where the pointer is now: it decides
    // whether the gesture picked up an existing link or began a new one.
    const PointF press = m_modifier.ClientToSchematic(m_linkPressPoint);
    CSchematicItem item;
    if (m_modifier.HitTest(press, &item))
    {
        const int c = item.HitTestConnector(press, z);
        if (item.IsValidInputIndex(c) && item.IsInputLinked(c))
        {
            // A drag from a linked input shows that input's top link with its end following the
            // pointer. The pulse is set on a local copy, and the return keeps the dashed line for
            // new links from being drawn as well.
            CSchematicLink top = item.GetTopInputLink(c);
            top.m_nPulse = 100;
            top.DrawTranslated(g, m_modifier.GetViewOrigin(), z, true,
                               m_modifier.ClientToSchematic(m_linkEnd));
            return;
        }
    }
    // The anchor and the loose end are already in client coordinates, so they are drawn without
    // conversion.
    Gdiplus::Pen pen(Gdiplus::Color(0x64000000), z / 4);
    pen.SetDashStyle(Gdiplus::DashStyleDash);
    g->DrawLine(&pen, m_linkAnchor, m_linkEnd);
}

void CSchematicWnd::PaintHoveredLink(Gdiplus::Graphics* g)
{
    const float z = Zoom();
    CSchematicLink link = m_hoverLink;
    if (m_dragMode != kDragBendPoint)
        link.m_nPulse = m_hoverLink.m_nPulse;
    link.DrawTranslated(g, m_modifier.GetViewOrigin(), z, false, PointF());
    // While the synchronise painter is on, the link itself is highlighted but gets no bend,
    // straighten or cut marks.
    if (m_bSyncPainter)
        return;
    const Gdiplus::ARGB c = link.GetEnds().GetSourceColour();
    // The marks must stand out from the link's colour: dark grey on a bright link, white on a dark
    // one.
    const bool bright = Brightness(c) > 128;
    const ModifierKeys keys = ReadModifierKeys();
    // Shift alone previews straightening: a faint dashed line joins the two ends directly. A link
    // without bend points has nothing to straighten and goes on to the next case, which then finds
    // no squares to draw.
    if (keys.shift && !keys.control && link.HasBendPoints())
    {
        Gdiplus::Pen pen(Gdiplus::Color(WithAlpha(c, 0x40)), z / 4);
        pen.SetDashStyle(Gdiplus::DashStyleDash);
        g->DrawLine(&pen, m_modifier.SchematicToClient(link.GetSourcePoint(z)),
                    m_modifier.SchematicToClient(link.GetTargetPoint(z)));
        return;
    }
    const Gdiplus::Color mark(bright ? 0xFF606060 : 0xFFFFFFFF);
    // Without Ctrl alone, each bend point gets a small square centred on it. At a zoom of 8 its
    // side is 3 pixels.
    if (!(keys.control && !keys.shift))
    {
        Gdiplus::SolidBrush brush(mark);
        const float side = 0.375f * z;
        for (const PointF& b : link.GetBendPoints(z))
        {
            const PointF p = m_modifier.SchematicToClient(b);
            g->FillRectangle(&brush, RectF(p.X - side / 2, p.Y - side / 2, side, side));
        }
        return;
    }
    // Ctrl alone previews the cut: the mark sits at the nearest point of the link that IsOnLink
    // reports, not at the pointer itself. At a zoom of 8 the tolerance passed is 5, and beyond it
    // no mark is drawn.
    PointF foot;
    if (!link.IsOnLink(m_modifier.ClientPointToSchematic(m_mousePoint), z / 8 + 4, z, &foot))
        return;
    const PointF p = m_modifier.SchematicToClient(foot);
    // At a zoom of 8 the circle is 11 pixels across and the inset is 3, so the cross runs from 3
    // to 8 pixels inside the circle's box.
    const float d = 1.25f * z + 1;
    const RectF circle(p.X - d / 2, p.Y - d / 2, d, d);
    Gdiplus::SolidBrush fill{Gdiplus::Color(c)};
    Gdiplus::Pen ring(Gdiplus::Color(c), 0.375f * z);
    g->FillEllipse(&fill, circle);
    g->DrawEllipse(&ring, circle);
    const float inset = 0.375f * z;
    Gdiplus::Pen cross(mark, 0.2f * z);
    g->DrawLine(&cross, PointF(circle.X + inset, circle.Y + inset),
                PointF(circle.X + d - inset, circle.Y + d - inset));
    g->DrawLine(&cross, PointF(circle.X + d - inset, circle.Y + inset),
                PointF(circle.X + inset, circle.Y + d - inset));
}

RectF CSchematicWnd::GetLabelHighlightRect() const
{
    const float z = Zoom();
    // An empty rectangle stands for no label. Otherwise the result is in client coordinates, ready
    // for drawing.
    if (m_labelItem.IsNone())
        return RectF();
    // A connector of -1 means the item's own name label; other values pick a connector's label.
    // This differs from kNoLabel, which says that no label was hit.
    if (m_labelConnector != -1)
        return m_modifier.SchematicRectToClient(
            m_modifier.GetConnectorLabelRect(m_labelItem, m_labelConnector));
    // The measuring graphics comes from a non-const method, hence the cast in this const one.
    return m_modifier.SchematicRectToClient(
        m_labelItem.GetLabelRect(const_cast<CSchematicWnd*>(this)->GetMeasuringGraphics(), z));
}

void CSchematicWnd::PaintLabelHighlight(Gdiplus::Graphics* g, bool editing)
{
    if (m_labelItem.IsNone())
        return;
    const float z = Zoom();
    const RectF r = GetLabelHighlightRect();
    // The corners are drawn with twice this value, so they scale with the label: a height of 20
    // gives a radius of 4 and a corner argument of 8.
    const float radius = 0.2f * r.Height;
    Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
    Gdiplus::SolidBrush translucent(Gdiplus::Color(0x20FFFFFF));
    Gdiplus::Pen outline(Gdiplus::Color(0x40404040), 0.15f * z);
    const bool control = ReadModifierKeys().control;
    // The name label always gets its outline. It is filled white while being edited, and faintly
    // when Ctrl is held over an item with no name, where the outline alone would enclose nothing.
    if (m_labelConnector == -1)
    {
        if (editing)
            FillRoundedRect(g, &white, r, 2 * radius);
        else if (control && m_labelItem.GetName().IsEmpty())
            FillRoundedRect(g, &translucent, r, 2 * radius);
        DrawRoundedRect(g, &outline, r, 2 * radius);
        return;
    }
    // An empty connector label under Ctrl is shown as a full rounded box, not the open tab used
    // below for a plain hover.
    if (control && m_labelItem.GetConnectorLabel(m_labelConnector).IsEmpty())
    {
        FillRoundedRect(g, editing ? &white : &translucent, r, 2 * radius);
        DrawRoundedRect(g, &outline, r, 2 * radius);
        return;
    }
    if (editing)
    {
        FillRoundedRect(g, &white, r, 2 * radius);
        DrawRoundedRect(g, &outline, r, 2 * radius);
        return;
    }
    // A tab open on the side away from the connector: an input's closes on the left, an
    // output's on the right.
    const float d = r.Height;
    Gdiplus::GraphicsPath tab;
    if (m_labelItem.IsValidInputIndex(m_labelConnector))
    {
        // The path runs along the bottom to the left, round a half circle from bottom to top, then
        // along the top to the right. It is never closed, so DrawPath leaves the right side open.
        tab.AddLine(r.X + r.Width, r.Y + r.Height, r.X + d / 2, r.Y + r.Height);
        tab.AddArc(r.X, r.Y, d, d, 90, 180);
        tab.AddLine(r.X + d / 2, r.Y, r.X + r.Width, r.Y);
    }
    else
    {
        // The mirror image: the arc starts at the top (270 degrees) and sweeps 180 degrees
        // clockwise round the right side, leaving the left side open.
        tab.AddLine(r.X, r.Y, r.X + r.Width - d / 2, r.Y);
        tab.AddArc(r.X + r.Width - d, r.Y, d, d, 270, 180);
        tab.AddLine(r.X + r.Width - d / 2, r.Y + r.Height, r.X, r.Y + r.Height);
    }
    g->DrawPath(&outline, &tab);
}

void CSchematicWnd::PaintPanelBand(Gdiplus::Graphics* g, float z)
{
    // The stored band may have a negative width or height, which a drawn rectangle can't have. The
    // sign of the original width is still needed below, so m_panelBand itself stays unchanged.
    const RectF band = NormalizeRect(m_modifier.SchematicRectToClient(m_panelBand));
    // The sign of the width picks the look: black with even dashes for zero or more, dark green
    // with an alternating pattern for a band running leftwards.
    Gdiplus::Pen pen(Gdiplus::Color(m_panelBand.Width >= 0 ? 0x64000000 : 0x64003200), 1.3f);
    // Dash lengths are in pen widths.
    const float w = 1.3f;
    if (m_panelBand.Width >= 0)
    {
        // Dividing by the pen width makes the lengths come out in pixels: at a zoom of 8, a dash
        // of 4 and a gap of 2.
        const float dashes[] = {z / 2 / w, z / 4 / w};
        pen.SetDashPattern(dashes, 2);
    }
    else
    {
        // Dash, gap, dash, gap: at a zoom of 12 that is 4, 2, 4 and 6 pixels.
        const float dashes[] = {z / 3 / w, z / 6 / w, z / 3 / w, z / 2 / w};
        pen.SetDashPattern(dashes, 4);
    }
    g->DrawRectangle(&pen, band);
}

void CSchematicWnd::PaintProposedLinks(Gdiplus::Graphics* g)
{
    const float z = Zoom();
    for (const LinkEnds& ends : m_proposedLinks)
    {
        const PointF a = m_modifier.SchematicToClient(ends.GetSourceConnectorCentre(z));
        const PointF b = m_modifier.SchematicToClient(ends.GetTargetConnectorCentre(z));
        // The parity of the tick count makes the blink: dashed at 0, 2 and 4, solid in the
        // source's colour at 1, 3 and 5. Proposals whose countdown hasn't begun to blink stay
        // dashed.
        if (m_linkTimerTicks % 2 == 1)
        {
            Gdiplus::Pen pen(Gdiplus::Color(ends.GetSourceColour()), z / 4);
            g->DrawLine(&pen, a, b);
        }
        else
        {
            Gdiplus::Pen pen(Gdiplus::Color(0x64000000), z / 4);
            pen.SetDashStyle(Gdiplus::DashStyleDash);
            g->DrawLine(&pen, a, b);
        }
    }
}

// ---- hover steps (drag mode 0) ----

CSchematicWnd::PointHit CSchematicWnd::HitTestAt(Point p) const
{
    // The result is handed on to the hover steps, so one hit test per pointer move serves them all
    // and they agree on the item.
    PointHit hit;
    hit.onItem = m_modifier.HitTest(m_modifier.ClientPointToSchematic(p), &hit.item);
    return hit;
}

void CSchematicWnd::RunHoverSteps(Point p)
{
    // The order counts. The action step sets m_hoverAction, which the later steps give way to; the
    // ring step sets m_hoverRing, which blocks link and label hover; the cursor then reads the
    // link and label flags, and the grip tooltip yields to a hovered link. Reordering makes a step
    // act on the previous move's state.
    const PointHit hit = HitTestAt(p);
    if (!m_modifier.IsPanelOnlyMode())
    {
        UpdateActionHover(p);
        UpdateConnectorRing(p, hit);
        UpdateLinkHover(p, hit);
        UpdateLabelHover(p, hit);
    }
    UpdateCursor(p, &hit);
    if (!m_modifier.IsPanelOnlyMode())
        UpdateGripTooltip(p, hit);
}

void CSchematicWnd::RefreshHover()
{
    // Asks the window where the pointer is now, for when the view has changed under a pointer that
    // may not have sent a move. Without a window the last known point is used.
    int x = m_mousePoint.X, y = m_mousePoint.Y;
    if (m_window->HasWindow())
        m_window->QueryPointer(&x, &y);
    TrackMouse(x, y, false);
}

void CSchematicWnd::UpdateActionHover(Point p)
{
    const int index = m_modifier.HitTestActionBar(p.X, p.Y);
    // Acts only when the hovered button changes, so moving within one button neither restarts its
    // tooltip nor plans the links again.
    if (index != -1 && index != m_hoverAction)
    {
        m_actionButtonRect = m_modifier.GetActionButtonRect(index);
        ShowTooltip(GetModuleActionName(m_modifier.GetModuleActionId(index)), m_actionButtonRect);
        m_hoverAction = index;
        // The test is on the button's position in the bar, not its action id. With two or more
        // components selected, the links that the planner returns are shown as proposals while the
        // button is hovered.
        if (m_modifier.GetSelection().size() >= 2 && index == 2)
            m_proposedLinks = m_modifier.PlanLinkSelected();
        else
            m_proposedLinks.clear();
        MarkDirty();
    }
    else if (index == -1 && m_hoverAction != -1)
    {
        m_actionButtonRect = RectF();
        m_proposedLinks.clear();
        // The tooltip is shared, so it stays if a hovered link or the grip step still claims it.
        if (!m_bLinkHover && !m_bGripTooltip)
            HideTooltip();
        m_hoverAction = -1;
        MarkDirty();
    }
}

void CSchematicWnd::UpdateConnectorRing(Point p, const PointHit& hit)
{
    // While an action button is hovered the ring keeps its last state; it is looked at again once
    // the pointer leaves the bar.
    if (m_hoverAction != -1)
        return;
    const float z = Zoom();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    RectF ring;
    const CSchematicItem& item = hit.item;
    // The size handle, and the edit area of a selected module's panel, take precedence over
    // connectors lying under the same point.
    if (hit.onItem && !item.HitTestSizeHandle(sp, z) &&
        !(m_modifier.IsSelected(item) && item.HasRules() && !item.AllowsGuiEdit() &&
          CPanelEditArea::InitFromItem(item).HitTestArea(sp, z)))
    {
        const int c = item.HitTestConnector(sp, z);
        // Outputs get a ring whether linked or not, inputs only when linked. ChooseItemCursor uses
        // the same test, so ring and cursor agree.
        if (item.IsOutputIndex(c) || (item.IsValidInputIndex(c) && item.IsInputLinked(c)))
            ring = Grown(m_modifier.SchematicRectToClient(item.GetConnectorRect(c, z)), z);
    }
    const bool show = HasArea(ring);
    // Nothing has changed when the ring stays hidden, or stays visible at the same place; leaving
    // here avoids a repaint on every move.
    if (show == m_hoverRing.visible && (!show || SameRect(ring, m_hoverRing.rect)))
        return;
    // Passes false because a move would otherwise ask for repaints inside ShowRing too; the one
    // request below covers hiding and showing.
    ShowRing(m_hoverRing, show, ring, false);
    MarkDirty();
}

// The link under the point, when no component is: the link a press would bend, cut or
// straighten, drawn highlighted; its pulse runs on timer 6.
void CSchematicWnd::UpdateLinkHover(Point p, const PointHit& hit)
{
    const float z = Zoom();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    const CSchematicItem& item = hit.item;
    const bool onItem = hit.onItem;
    // Leaves the pulse timer alone: when it next fires, FireLinkTimer sees the cleared flag and
    // doesn't start it again.
    const auto drop = [this]
    {
        if (!m_bLinkHover)
            return;
        m_bLinkHover = false;
        m_hoverLink = CSchematicLink();
        MarkDirty();
    };
    if ((onItem && (item.HitTestSizeHandle(sp, z) || m_modifier.IsSelected(item))) ||
        m_hoverAction != -1 || m_hoverRing.visible)
    {
        drop();
        // With an action button hovered the tooltip shown is the button's, so it is left up.
        if (m_hoverAction == -1)
            HideTooltip();
        return;
    }
    CSchematicLink link;
    if (onItem || !FindLinkAt(sp, &link))
    {
        // Must come before drop(), which clears the flag tested here.
        if (m_bLinkHover)
            HideTooltip();
        drop();
        return;
    }
    if (link.IsInTriggerLoop())
        ShowTooltip("Frozen Link\nLinks shown as dotted red lines have been frozen by the software "
                    "because they form part of an infinite loop.\nIn most cases you should "
                    "remove such links from your schematic. If more than one link is frozen it "
                    "may be that only the link that feeds back needs to be removed, the others "
                    "may then unfreeze when the next message passes through them",
                    RectF(static_cast<float>(p.X) - 3, static_cast<float>(p.Y) - 3, 6, 6));
    // The stored copy is kept because it carries the pulse's progress, which a fresh copy would
    // lose. The repaint is still needed: under Ctrl the cut mark follows the pointer along the
    // link.
    if (m_bLinkHover && link == m_hoverLink)
    {
        MarkDirty();
        return;
    }
    drop();
    m_hoverLink = link;
    m_bLinkHover = true;
    MarkDirty();
    // There is a single link timer, so starting to hover another link also ends a proposal
    // countdown that was running. A link whose bend point is being dragged doesn't pulse.
    KillLinkTimer();
    if (m_dragMode != kDragBendPoint)
        StartLinkTimer(kLinkTimerPulse, 100);
}

void CSchematicWnd::UpdateLabelHover(Point p, const PointHit& hit)
{
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    const CSchematicItem& item = hit.item;
    int connector = kNoLabel;
    if (hit.onItem)
        connector = HitTestLabel(item, sp, m_modifier.IsSelected(item));
    // A button or a connector ring wins over a label at the same point.
    if (connector != kNoLabel && m_hoverAction == -1 && !m_hoverRing.visible)
    {
        if (m_bLabelHover && (!(m_labelItem == item) || m_labelConnector != connector))
            m_bLabelHover = false; // the old highlight goes first
        m_labelItem = item;
        m_labelConnector = connector;
        m_bLabelHover = true;
        MarkDirty();
        return;
    }
    if (m_bLabelHover)
    {
        // m_labelItem keeps the last item, so m_bLabelHover, not the item, tells whether a label
        // is hovered.
        m_bLabelHover = false;
        m_labelConnector = -1;
        MarkDirty();
    }
}

void CSchematicWnd::UpdateGripTooltip(Point p, const PointHit& hit)
{
    if (m_hoverAction != -1)
        return;
    // The range test relies on the order of the drag mode values from kDragLink to kDragPanelBand;
    // a mode added between them would suppress the tooltip too. Just the tooltip raised by this
    // step is taken down, since another may be on show.
    if (m_bLinkHover || m_dragMode == kDragMove ||
        (m_dragMode >= kDragLink && m_dragMode <= kDragPanelBand) || m_bPanelPressed ||
        m_bGuiKeyMove)
    {
        if (m_bGripTooltip)
        {
            HideTooltip();
            m_bGripTooltip = false;
        }
        return;
    }
    const float z = Zoom();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    const CSchematicItem& item = hit.item;
    // Skips a selected module whose panel can be edited, and points over an item's own component,
    // where a tooltip would cover what the user is working on.
    if (hit.onItem && !(m_modifier.IsSelected(item) && item.HasRules() && !item.AllowsGuiEdit()) &&
        !item.HitTestComponent(sp, z))
    {
        if (item.HitTestPanelGrip(sp, z))
        {
            const RectF r = item.GetRect(z);
            // The grip is two squares wide and high, on the bottom edge and one square in from the
            // right. At a zoom of 8 it spans 24 to 8 pixels from the module's right edge.
            const RectF grip(r.X + r.Width - 3 * z, r.Y + r.Height - 2 * z, 2 * z, 2 * z);
            const bool shown = item.IsOwnGuiActive();
            ShowTooltip(shown ? "Hide Module Properties" : "Show Module Properties",
                        m_modifier.SchematicRectToClient(grip));
            SetStatusText(shown ? "Click to hide the module properties"
                                : "Click to show the module properties, CTRL + click to pin "
                                  "properties open",
                          "");
        }
        else
            ShowTooltip(item.GetTooltip(), m_modifier.SchematicRectToClient(item.GetRect(z)));
        m_bGripTooltip = true;
        return;
    }
    if (m_bGripTooltip)
    {
        HideTooltip();
        m_bGripTooltip = false;
    }
}

void CSchematicWnd::ShowTooltip(const CString& text, RectF rect)
{
    // Kept so that UpdateCursor can tell whether the text on show is still the one it put up.
    m_tipText = text;
    // Each edge rounded (+ 0.5, truncated).
    const float left = std::trunc(rect.X + 0.5f), top = std::trunc(rect.Y + 0.5f);
    // The width is the difference of the rounded edges, not a rounded width, so both edges land on
    // the pixels they are nearest to. For X 10.4 and width 5.2 the edges are 10 and 16, giving 6
    // where rounding the width would give 5.
    m_tipRect = RectF(left, top, std::trunc(rect.X + rect.Width + 0.5f) - left,
                      std::trunc(rect.Y + rect.Height + 0.5f) - top);
    m_toolTip->Show(text, PixelRect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                                    static_cast<int32_t>(left + m_tipRect.Width),
                                    static_cast<int32_t>(top + m_tipRect.Height)});
}

void CSchematicWnd::HideTooltip()
{
    // Clearing the text makes a later tip, even with the same words, count as new in UpdateCursor.
    m_tipText = CString();
    m_tipRect = RectF();
    m_toolTip->Hide();
}

// ---- the cursor ----

int CSchematicWnd::ChooseCursor(Point p, const PointHit* known, CString* tip) const
{
    // The cases are tried in order of precedence: synchronise painter, gesture in progress,
    // panning, hovered link, then the item under the point. The tip is written only on the last
    // path, through ChooseItemCursor, so in the other cases it stays as the caller set it.
    const float z = Zoom();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    const ModifierKeys keys = ReadModifierKeys();
    const int pan = m_bButtonDown ? kCursorClosedHand
                    : SpaceHeld() ? kCursorOpenHand
                                  : kCursorArrow;
    // A caller that already has the hit passes it in to spare a second hit test.
    const PointHit hit = known ? *known : HitTestAt(p);
    const CSchematicItem& item = hit.item;
    const bool onItem = hit.onItem;
    if (m_bSyncPainter)
    {
        if ((LeftAltHeld() && m_bEditSchematic) || m_dragMode == kDragPan)
            return pan;
        if (keys.control)
            return kCursorArrow;
        return onItem && item.HasRules() ? 5015 : 5016;
    }
    switch (m_dragMode)
    {
    case kDragPanelAreaEdge:
        return m_areaEdge == 1 || m_areaEdge == 3 ? 5023 : 5022;
    case kDragPanelBand:
        return kCursorArrow;
    case kDragGuiItemResize:
        return m_areaEdge == 1 || m_areaEdge == 8 ? kCursorSizeNWSE : kCursorSizeNESW;
    case kDragGuiMove:
        return kCursorMoveSquare;
    case kDragMove:
    {
        const PixelRect client = const_cast<CSchematicWnd*>(this)->GetClientRect();
        // The right and bottom edges lie outside, so a 100 pixel wide client area starting at 0
        // covers 0 to 99.
        const bool inside =
            p.X >= client.left && p.X < client.right && p.Y >= client.top && p.Y < client.bottom;
        if (inside)
            return m_bPlacingItems ? 5018 : m_bButtonDown ? kCursorMove : kCursorArrow;
        // Outside the window a dragged selection is accepted over the toolbox if it is a module
        // that is already placed; elsewhere the cursor refuses.
        if (!m_bPlacingItems && m_modifier.IsModuleSelected() && IsOverToolbox(p))
            return 5018;
        return kCursorRefused;
    }
    case kDragLink:
        // A refused target is tested first and so outranks a visible target ring or the drag
        // image.
        if (!m_bLinkTargetOk)
            return kCursorLinkRefused;
        if (m_targetRing.visible)
            return kCursorLinkTarget;
        return m_bShowLinkDragImage ? kCursorLinkDrop : kCursorLinkFree;
    default:
        break;
    }
    if ((LeftAltHeld() && m_bEditSchematic) || m_dragMode == kDragPan)
        return pan;
    if (m_bLinkHover)
    {
        // The modifier tests match those in PaintHoveredLink, so the cursor and the marks on the
        // link promise the same action.
        if (keys.shift && !keys.control && m_hoverLink.HasBendPoints())
            return kCursorStraighten;
        if (keys.control && !keys.shift)
            return kCursorArrow;
        if (m_dragMode == kDragBendPoint)
            return kCursorMoveSquare;
        return m_hoverLink.HitTestBendPoint(sp, z * 0.5f, z, nullptr) != -1 ? kCursorMoveHeld
                                                                            : kCursorCross;
    }
    // In panel-only mode just items with rules get a cursor of their own; the rest act as empty
    // background.
    if (!onItem || (m_modifier.IsPanelOnlyMode() && !item.HasRules()))
        return kCursorArrow;
    return ChooseItemCursor(item, sp, tip);
}

int CSchematicWnd::ChooseItemCursor(const CSchematicItem& item, PointF sp, CString* tip) const
{
    const float z = Zoom();
    const bool selected = m_modifier.IsSelected(item);
    const bool panelEdit = selected && item.HasRules() && !item.AllowsGuiEdit();
    // The module that the current panel edit area belongs to, or none. It may be a different item
    // from the one under the pointer.
    const CSchematicItem shown = m_panelEditArea.GetModule();
    int edge = -1;
    // With no edit area set up yet, a temporary one made from the item answers the test, so the
    // edges react before the panel is first pressed. Once one exists, its edges are tested even
    // when the pointer is over another item.
    if (panelEdit && shown.IsNone())
        edge = CPanelEditArea::InitFromItem(item).HitTestAreaEdge(sp, z);
    else if (!shown.IsNone())
        edge = m_panelEditArea.HitTestAreaEdge(sp, z);
    if (edge != -1)
        return edge == 1 || edge == 3 ? 5023 : 5022;
    if (item.HitTestSizeHandle(sp, z))
        return kCursorSizeNWSE;
    if (item.HitTestPanelGrip(sp, z))
        return kCursorGrip;
    if (panelEdit)
    {
        // Handles and readouts are tested on the stored area only, which must belong to this item.
        if (shown == item)
        {
            if (m_panelEditArea.HitTestReadout(
                    const_cast<CSchematicWnd*>(this)->GetMeasuringGraphics(), sp, z) ||
                m_panelEditArea.HitTestItemHandle(sp, z) != 0)
                return 5017;
            const int itemEdge = m_panelEditArea.HitTestItemEdge(sp, z);
            if (itemEdge != 0)
                return itemEdge == 1 || itemEdge == 8 ? kCursorSizeNWSE : kCursorSizeNESW;
        }
        const CPanelEditArea area =
            shown == item ? m_panelEditArea : CPanelEditArea::InitFromItem(item);
        GuiItemSelection hit;
        // A GUI item shows the move cursor only when it is selected. The temporary area from
        // InitFromItem lets the same test run for a module that isn't the current one.
        if (area.HitTestGuiItem(sp, z, &hit) && area.IsSelected(hit))
            return kCursorMoveHeld;
        // Ends the search inside the panel, so labels and connectors beneath it don't change the
        // cursor there.
        if (item.ContainsPanelPoint(sp, z))
            return kCursorArrow;
    }
    if (!m_labelItem.IsNone() && m_bLabelHover)
        return m_modifier.IsPanelOnlyMode() ? kCursorArrow : kCursorIBeam;
    int kind = 0;
    if (CString text; item.HitTestCursor(sp, z, &kind, &text))
    {
        *tip = text;
        return GetCursorResourceId(kind);
    }
    if (!m_bEditSchematic)
        return kCursorArrow;
    const int c = item.HitTestConnector(sp, z);
    if (item.IsOutputIndex(c) || (item.IsValidInputIndex(c) && item.IsInputLinked(c)))
        return m_dragMode == kDragLink && !m_targetRing.visible ? kCursorLinkFree
                                                                : kCursorLinkTarget;
    return m_bButtonDown ? kCursorMove : kCursorMoveArrow;
}

void CSchematicWnd::UpdateCursor(Point p, const PointHit* hit)
{
    const PointHit known = hit ? *hit : HitTestAt(p);
    CString tip;
    // The id is remembered because OnSetCursor sets it again later without a new hit test.
    m_cursorId = ChooseCursor(p, &known, &tip);
    m_window->SetResourceCursor(m_cursorId);
    // The tip a component's hit record gives shows over the item; it goes when the pointer
    // leaves what gave it. The tooltip shows other texts too (action buttons, grips, frozen
    // links), which their own steps take down.
    const RectF where =
        tip.IsEmpty() ? RectF() : m_modifier.SchematicRectToClient(known.item.GetRect(Zoom()));
    if (where.Width > kMinTipSize && where.Height > kMinTipSize)
    {
        // Another tip is another tool: the one shown goes, and the new one waits its delay.
        if (!m_bHitTooltip || tip != m_tipText || !where.Equals(m_hitTipRect))
        {
            HideTooltip();
            ShowTooltip(tip, where);
        }
        // Kept apart from m_tipRect, which holds rounded edges: comparing against that would see a
        // change on every move whenever the zoom gives fractions.
        m_bHitTooltip = true;
        m_hitTipRect = where;
    }
    else if (m_bHitTooltip)
    {
        // Takes down the tooltip only if this step raised it.
        m_bHitTooltip = false;
        HideTooltip();
    }
}

void CSchematicWnd::SetCurrentCursor(int resourceId)
{
    // The id is stored even before there is a window, so OnSetCursor can apply it later.
    m_cursorId = resourceId;
    if (m_window)
        m_window->SetResourceCursor(m_cursorId);
}

// ---- status texts ----

void CSchematicWnd::OnSetCursor()
{
    // The resize cursor is swapped in for this call only; m_cursorId keeps its value for after the
    // drag.
    int id = m_cursorId;
    if (id == kCursorArrow && m_dragMode == kDragResize)
        id = kCursorSizeNWSE;
    m_window->SetResourceCursor(id);
    UpdateStatusText();
}

void CSchematicWnd::SetStatusText(const CString& prompt, const CString& tip)
{
    // Whatever a caller passes, the synchronise painter's own text replaces it, so callers need no
    // check of their own.
    if (m_bSyncPainter)
    {
        m_statusPrompt = "Press Escape to exit";
        m_statusTip = "Synchronise Painter On";
    }
    else
    {
        m_statusPrompt = prompt;
        m_statusTip = tip;
    }
    if (m_owner)
        m_owner->OnSchematicStatusText(m_statusPrompt, m_statusTip);
}

void CSchematicWnd::SetStatusTextId(int id)
{
    if (id == 0)
    {
        SetStatusText("", "");
        return;
    }
    const CString text = LoadResourceString(static_cast<unsigned>(id));
    // A resource string holds the prompt, a newline and the tip. With the newline at index 5, the
    // first five characters are the prompt and the tip starts at index 6. Without a newline the
    // whole text is the prompt.
    const int newline = text.Find('\n');
    if (newline >= 0)
        SetStatusText(text.Left(newline), text.Mid(newline + 1));
    else
        SetStatusText(text, "");
}

void CSchematicWnd::UpdateStatusText()
{
    // The selection supplies the base texts, then hover overrides them: an action button replaces
    // both, while a hovered link or label replaces only the first.
    CString main, second;
    const std::vector<CSchematicItem>& selection = m_modifier.GetSelection();
    const float z = Zoom();
    if (m_bSyncPainter)
        main = "Synchronise Painter On: press Escape to exit";
    else if (selection.size() >= 2)
        main = Format("%d Components Selected", static_cast<int>(selection.size()));
    else if (selection.size() == 1)
    {
        const CSchematicItem& item = selection.front();
        if (item.HasRules() && item.HasModuleGui())
        {
            // Takes the difference of rounded edges, so the size shown can vary by a pixel with
            // the position when the zoom gives fractions.
            const auto size = [](RectF r, int* w, int* h)
            {
                *w = static_cast<int>(std::lround(r.X + r.Width) - std::lround(r.X));
                *h = static_cast<int>(std::lround(r.Y + r.Height) - std::lround(r.Y));
            };
            int w = 0, h = 0, gw = 0, gh = 0;
            size(item.GetPanelRect(z), &w, &h);
            // Measured at a zoom of 1, where one grid square is one unit, this gives the size in
            // grid squares.
            size(item.GetPanelRect(1), &gw, &gh);
            second = "1 Module Selected";
            main = Format("%d x %d pixels (%d x %d grid squares)", w, h, gw, gh);
        }
        else if (item.HasRules())
            main = "1 Module Selected";
        else if (!m_modifier.HasLinkNavigation())
        {
            main = item.GetHelp();
            second = CString("Selected Component: ") + item.GetName();
        }
        else
        {
            int n = 0;
            bool receiver = false;
            const int e = m_modifier.GetLinkNavigationPosition(&n, &receiver);
            // With n links, a position from 1 to n is one of the connected ends and reads like "2
            // of 5"; position 0 is the end they all start from. In both texts receiver switches
            // the words input and output.
            if (n > 0 && e != 0)
            {
                second =
                    CString("Connected wireless ") + (receiver ? "output" : "input") + " selected";
                main = Format("%d of %d", e, n);
            }
            else if (n > 0)
                main = CString("Source wireless ") + (receiver ? "input" : "output") + " selected";
            else
                main = "No wireless links for selected";
        }
    }
    // An action without a text of its own gives 0 and falls through to the texts below.
    if (!m_bSyncPainter && m_hoverAction != -1)
        if (const int id = ActionStatusTextId(m_modifier.GetModuleActionId(m_hoverAction)))
        {
            SetStatusTextId(id);
            return;
        }
    if (!m_bSyncPainter && m_bLinkHover)
        main = "Click and drag to bend the link; CTRL + click to delete; SHIFT + click to "
               "straighten";
    else if (!m_bSyncPainter && m_bLabelHover)
        main = "Click to set or change the name for the component. You can then tab between "
               "name fields";
    SetStatusText(main, second);
}

// ---- link proposals and the link timers ----

void CSchematicWnd::StartLinkTimer(int kind, uint32_t ms)
{
    // One timer serves the pulse, the delay, the blink and the acceptance, so starting one kind
    // cancels the other.
    KillLinkTimer();
    m_linkTimerKind = kind;
    // The callback holds its own share of the flag and reads it before touching the window, so the
    // flag can still be read if the window is gone when the timer fires.
    std::shared_ptr<bool> alive = m_alive;
    m_idLinkTimer = kestrune::UiLoop().SetTimer(0, ms,
                                                [this, alive](uint32_t, uint32_t)
                                                {
                                                    if (*alive)
                                                        FireLinkTimer();
                                                });
}

void CSchematicWnd::KillLinkTimer()
{
    if (m_idLinkTimer)
        kestrune::UiLoop().KillTimer(m_idLinkTimer);
    // Zeroing the id makes a second call harmless and stops an old id from being killed again.
    m_idLinkTimer = 0;
    m_linkTimerKind = 0;
}

void CSchematicWnd::FireLinkTimer()
{
    // Must be read first, since KillLinkTimer resets it to 0.
    const int kind = m_linkTimerKind;
    KillLinkTimer(); // each is one-shot
    switch (kind)
    {
    case 0:
        break;
    case kLinkTimerPulse:
        // Each pulse step starts the next 100 ms later, until the link is no longer hovered or its
        // bend point is dragged.
        if (m_bLinkHover && m_dragMode != kDragBendPoint)
        {
            m_hoverLink.StepPulse();
            MarkDirty();
            StartLinkTimer(kLinkTimerPulse, 100);
        }
        break;
    case kLinkTimerBlink:
        ++m_linkTimerTicks;
        if (!m_proposedLinks.empty())
            MarkDirty();
        // From a count of 0, the first blink comes 100 ms after the delay ends and four more
        // follow 50 ms apart. The fifth starts the accept timer, so the links are made 350 ms
        // after the delay.
        StartLinkTimer(m_linkTimerTicks < 5 ? kLinkTimerBlink : kLinkTimerAccept, 50);
        break;
    case kLinkTimerAccept:
        AcceptProposedLinks();
        break;
    default: // the auto-complete delay
        StartLinkTimer(kLinkTimerBlink, 100);
        break;
    }
}

void CSchematicWnd::RestartLinkProposals()
{
    const CAppSettings* settings = GetAppSettings();
    if (!settings->m_enableAutoLink)
        return;
    // Each call starts the countdown again, so links are accepted only once the calls have stopped
    // for the whole delay.
    KillLinkTimer();
    m_linkTimerTicks = 0;
    // Without auto-complete the proposals are still worked out and shown, but no timer accepts
    // them. The clamp matters because a delay of -1 cast to unsigned would become over four
    // billion milliseconds.
    if (settings->m_autoComplete)
        StartLinkTimer(kLinkTimerDelay,
                       static_cast<uint32_t>(std::max(0, settings->m_completeDelay)));
    std::vector<LinkEnds> proposed = m_modifier.ProposeAutoLinks(m_draggedItems);
    if (!SameLinks(proposed, m_proposedLinks))
        m_proposedLinks = std::move(proposed);
}

void CSchematicWnd::ClearLinkProposals()
{
    m_acceptedLinks.clear();
    m_proposedLinks.clear();
    if (m_linkTimerKind != 4)
        KillLinkTimer();
    m_linkTimerTicks = 0;
}

void CSchematicWnd::AcceptProposedLinks()
{
    // A proposal that is already accepted is skipped, so the same link isn't created twice in one
    // commit.
    for (const LinkEnds& ends : m_proposedLinks)
        if (std::none_of(m_acceptedLinks.begin(), m_acceptedLinks.end(),
                         [&](const LinkEnds& a) { return a.Equals(ends); }))
            m_acceptedLinks.push_back(ends);
    CommitLinks();
}

void CSchematicWnd::CommitLinks()
{
    std::vector<std::unique_ptr<CAction>> actions;
    // The actions are all built before the first one runs, so the input counts are read before the
    // new links exist.
    for (size_t i = 0; i < m_acceptedLinks.size(); ++i)
    {
        const LinkEnds& ends = m_acceptedLinks[i];
        // Connectors are numbered with the inputs first, so subtracting the input count gives the
        // output's own number: with 3 inputs, connector 4 is output 1. A target is an input and
        // needs no change. The first action of a batch gets false for i != 0, the rest true.
        actions.push_back(std::make_unique<CActionCreateNewLink>(
            &m_modifier, ends.m_source, ends.m_nSourceIndex - ends.m_source.GetInputCount(),
            ends.m_target, ends.m_nTargetIndex, i != 0, true));
    }
    for (std::unique_ptr<CAction>& action : actions)
    {
        // The first batch goes through PushAction, and the flag set below then makes later batches
        // run at once and wait in m_pendingLinkActions.
        if (m_bDeferLinkActions)
        {
            action->Do();
            m_pendingLinkActions.push_back(std::move(action));
        }
        else
            PushAction(std::move(action));
    }
    m_acceptedLinks.clear();
    m_proposedLinks.clear();
    m_linkTimerTicks = 0;
    // The pointers have been moved out, but the vector keeps its size, so this still tells whether
    // links were made.
    if (!actions.empty())
    {
        // The links made join components of the static part: a move paints it again.
        DropDragBackBuffer();
        m_bDeferLinkActions = true;
        MarkDirty();
    }
}

// ---- the wheel ----

void CSchematicWnd::OnMouseWheel(bool shiftFlag, int delta, Point p)
{
    const PixelRect client = GetClientRect();
    if (p.X < client.left || p.X >= client.right || p.Y < client.top || p.Y >= client.bottom)
        return;
    // Relies on the order of the drag modes: those after kDragNone up to kDragResize block the
    // wheel, later ones let it through.
    if (m_dragMode != kDragNone && m_dragMode <= kDragResize)
        return;
    // One wheel notch is 120, so this is the number of notches, positive when turned away from the
    // user.
    const float amount = static_cast<float>(delta) / 120.0f;
    const float z = Zoom();
    const PointF sp = m_modifier.ClientPointToSchematic(p);
    // An item that has captured the mouse gets the wheel even if the pointer has left it, and the
    // view never scrolls or zooms meanwhile.
    if (!m_mouseItem.IsNone())
    {
        EngineLock lock;
        m_mouseItem.SendCapturedMouseWheel(sp, z, amount);
        return;
    }
    if (!m_hoverItem.IsNone())
    {
        EngineLock lock;
        // An item that doesn't use the wheel returns false, and the event goes on to the view. The
        // engine lock is released at the end of this block, before any scrolling.
        if (m_hoverItem.SendMouseWheel(sp, z, amount))
            return;
    }
    const int mode = GetRunMode();
    if (mode == kRunModeApplication || mode == kRunModePlugin ||
        !(m_bEditSchematic || m_bEditPanel))
        return;
    if (ReadModifierKeys().control)
    {
        // Only the direction counts, not the number of notches. Rounding away from the old value
        // guarantees a step: 8 goes up to 10 or down to 6, and 1 goes up to 2 where rounding to
        // nearest would stay at 1.
        const float zoom =
            std::clamp(amount > 0 ? std::ceil(z * 1.2f) : std::floor(z / 1.2f), 1.0f, 200.0f);
        if (zoom == z)
            return;
        const PointF o = m_modifier.GetViewOrigin();
        const float cx = static_cast<float>(client.right - client.left) / 2;
        const float cy = static_cast<float>(client.bottom - client.top) / 2;
        // Scales the point under the pointer to the new zoom and puts it at the centre of the
        // window, but never scrolls past the top or left. With pointer 300, origin 100, zoom 8 to
        // 10 and width 800: 400 becomes 500, less 400 gives 100.
        const PointF origin(
            std::max(0.0f, std::round((static_cast<float>(p.X) + o.X) * zoom / z) - cx),
            std::max(0.0f, std::round((static_cast<float>(p.Y) + o.Y) * zoom / z) - cy));
        m_modifier.ZoomAt(origin, zoom);
        // The rings hold client rectangles worked out at the old zoom, so they would be drawn in
        // the wrong place.
        HideRing(m_hoverRing, true);
        HideRing(m_targetRing, true);
    }
    else
    {
        // Shift turns the scroll sideways. One notch moves the view by 2, negated so that turning
        // the wheel away from the user scrolls up or left.
        if (shiftFlag)
            m_modifier.ScrollView(m_modifier.GetViewOrigin(), -2 * amount, 0);
        else
            m_modifier.ScrollView(m_modifier.GetViewOrigin(), 0, -2 * amount);
        m_modifier.RefreshNavigator(1);
    }
    Redraw();
    // The schematic has moved under a still pointer, so what is hovered must be worked out again.
    RefreshHover();
}
